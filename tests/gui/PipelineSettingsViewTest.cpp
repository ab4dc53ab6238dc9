/*
 * Tests of PipelineSettingsView on top of the same fake cloud. shownView() builds, sizes and shows
 * the screen, and by default waits for the model's load. The helpers drive it as a user would, by
 * clicking rows of the "tabs" list and sending key events. They read it back through object names
 * such as categoryGroup, categoryRow, saveError and savedMark. The checks compare both the widgets
 * and view->model(), so edits must flow between the two.
 */
#include "PipelineSettingsSupport.h"

#include "gui/pipeline/PipelineSettingsView.h"
#include "support/Utf8.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QJsonArray>
#include <QToolButton>

using zd::PipelineSettingsView;
using zd::PipelineTab;
using zd::test::FakeResponse;

namespace {

class PipelineSettingsViewTest : public zd::test::PipelineSettingsTest {
protected:
    // A shown screen; with `waitForLoad`, after its load has ended.
    std::unique_ptr<PipelineSettingsView> shownView(bool waitForLoad = true)
    {
        auto view = std::make_unique<PipelineSettingsView>(env());
        // A fixed 1000 x 800 gives the layout checks below a definite size.
        view->resize(1000, 800);
        view->show();
        if (waitForLoad)
            zd::test::waitUntil([&] { return !view->model().loading(); });
        // Lets the widgets catch up with the model's last changes before the caller looks at them.
        QCoreApplication::processEvents();
        return view;
    }

    // Clicks the tab's row in the list on the left.
    static void selectTab(PipelineSettingsView &view, PipelineTab tab)
    {
        auto *tabs = view.findChild<QListWidget *>(QStringLiteral("tabs"));
        // The list row index is the PipelineTab value, so the rows must be in enum order.
        const QRect row = tabs->visualItemRect(tabs->item(static_cast<int>(tab)));
        // Item rectangles are in viewport coordinates, so the click goes to the viewport at the
        // row's centre.
        QTest::mouseClick(tabs->viewport(), Qt::LeftButton, {}, row.center());
        QCoreApplication::processEvents();
    }

    // Types any text, letters beyond ASCII included, as key presses.
    static void typeText(QWidget *widget, const QString &text)
    {
        // One key event per character, each carrying its text, so any character arrives as typed
        // input.
        for (const QChar c : text)
            QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }

    static QList<QLineEdit *> priceEdits(const PipelineSettingsView &view)
    {
        // The tests index these fields as the six price texts in model order, with index 1 as the
        // eBay markup.
        return view.page(PipelineTab::Pricing)->findChildren<QLineEdit *>();
    }

    // Titles and rows of the category groups that show.
    static std::vector<std::pair<QString, QStringList>> shownGroups(const PipelineSettingsView &view)
    {
        std::vector<std::pair<QString, QStringList>> out;
        QWidget *page = view.page(PipelineTab::Categories);
        // Visibility is taken relative to the page, so groups on a tab that is not showing still
        // count.
        for (const QGroupBox *box : page->findChildren<QGroupBox *>(QStringLiteral("categoryGroup"))) {
            if (!box->isVisibleTo(page))
                continue;
            QStringList rows;
            for (const QCheckBox *toggle : box->findChildren<QCheckBox *>()) {
                if (toggle->isVisibleTo(page))
                    rows << toggle->text();
            }
            out.emplace_back(box->title(), rows);
        }
        return out;
    }

    // Every shown box lies below the one before it, every shown row inside its box below the
    // row before it.
    static void expectRowsLaidOut(const PipelineSettingsView &view)
    {
        QWidget *page = view.page(PipelineTab::Categories);
        int boxBottom = -1;
        for (const QGroupBox *box : page->findChildren<QGroupBox *>(QStringLiteral("categoryGroup"))) {
            if (!box->isVisibleTo(page))
                continue;
            // A box must start below the previous shown box's bottom, so shown boxes never
            // overlap.
            EXPECT_GT(box->geometry().top(), boxBottom) << box->title().toStdString();
            // Each box must be at least as tall as its size hint, so its rows are not squeezed.
            EXPECT_GE(box->height(), box->sizeHint().height()) << box->title().toStdString();
            boxBottom = box->geometry().bottom();
            int bottom = -1;
            for (const QWidget *row : box->findChildren<QWidget *>(QStringLiteral("categoryRow"))) {
                if (!row->isVisibleTo(page))
                    continue;
                // Each row must lie inside its box's contents and start below the row before it.
                EXPECT_TRUE(box->contentsRect().contains(row->geometry())) << box->title().toStdString();
                EXPECT_GT(row->geometry().top(), bottom) << box->title().toStdString();
                EXPECT_GT(row->height(), 0);
                bottom = row->geometry().bottom();
            }
        }
    }

    // The error text beside "保存" on a tab, or nothing.
    static std::optional<QString> shownError(const PipelineSettingsView &view, PipelineTab tab)
    {
        const auto *label = view.page(tab)->findChild<QLabel *>(QStringLiteral("saveError"));
        // A missing label and a label hidden in the view both count as no error.
        if (!label || !label->isVisibleTo(&view))
            return std::nullopt;
        return label->text();
    }
};

TEST_F(PipelineSettingsViewTest, OpensOnPricingWithTheInitialValuesThenTheLoadedOnes)
{
    FakeResponse slow = FakeResponse::json(kSettings);
    // The 300 ms stall keeps the initial texts on screen long enough to check them before the
    // reply lands.
    slow.stallBefore = std::chrono::milliseconds(300);
    server.reply("GET", "/api/settings", slow);
    auto view = shownView(false);
    EXPECT_TRUE(view->page(PipelineTab::Pricing)->isVisible());
    EXPECT_FALSE(view->page(PipelineTab::Categories)->isVisible());
    auto texts = [&] {
        QStringList out;
        for (const QLineEdit *edit : priceEdits(*view))
            out << edit->text();
        return out;
    };
    EXPECT_EQ(texts(), (QStringList{"2.0", "3.0", "2.5", "2.5", "5.0", "500.0"}));
    zd::test::waitUntil([&] { return !view->model().loading(); });
    // These are the same loaded texts the model test traces, including "abc" as "0.0" and 1234.56
    // as "1234.6".
    EXPECT_EQ(texts(), (QStringList{"1.8", "3.5", "1234.6", "0.0", "10.0", "500.0"}));
}

TEST_F(PipelineSettingsViewTest, SwitchingTabsKeepsEdits)
{
    auto view = shownView();
    QLineEdit *ebay = priceEdits(*view)[1];
    // Selecting everything first makes the typed text replace "3.5" instead of adding to it.
    ebay->selectAll();
    QTest::keyClicks(ebay, "4.25");
    selectTab(*view, PipelineTab::Brands);
    EXPECT_EQ(view->model().selectedTab(), PipelineTab::Brands);
    EXPECT_FALSE(view->page(PipelineTab::Pricing)->isVisible());
    auto *brand = view->findChild<QLineEdit *>(QStringLiteral("newBrand"));
    QTest::keyClicks(brand, "Globex");
    // The platform checkboxes are found before their tab is shown. platforms[0] is the AE switch,
    // which the load turned off, so the click turns it on.
    const auto platforms = view->page(PipelineTab::Platforms)->findChildren<QCheckBox *>();
    selectTab(*view, PipelineTab::Platforms);
    platforms[0]->click();

    selectTab(*view, PipelineTab::Pricing);
    EXPECT_EQ(ebay->text(), QStringLiteral("4.25"));
    EXPECT_EQ(view->model().markupEbay(), QStringLiteral("4.25"));
    EXPECT_EQ(brand->text(), QStringLiteral("Globex"));
    EXPECT_EQ(view->model().newBrand(), QStringLiteral("Globex"));
    EXPECT_TRUE(view->model().platformAE());
    EXPECT_TRUE(platforms[0]->isChecked());
    // Return in the brand field adds nothing.
    QTest::keyClick(brand, Qt::Key_Return);
    EXPECT_EQ(view->model().extraBrands().size(), 2);
    // Only the two loads reached the server: edits and tab switches send nothing.
    EXPECT_EQ(server.requestCount(), 2); // the two loads; switching sent nothing
}

TEST_F(PipelineSettingsViewTest, CategoriesGroupByL1AndTheSearchKeepsMatchingGroupsWhole)
{
    auto view = shownView();
    selectTab(*view, PipelineTab::Categories);
    auto *search = view->findChild<QLineEdit *>(QStringLiteral("categorySearch"));
    using Groups = std::vector<std::pair<QString, QStringList>>;
    // Groups sort by l1, with "Home" before the other group. Rows keep their reply order inside
    // each group.
    const Groups all{{"Home", {"Mugs", "Lamps"}}, {"数码", {"Phone cases", "Cables"}}};
    EXPECT_EQ(shownGroups(*view), all);

    // A match on a group's name shows the whole group, in any case. A match on a row's name shows
    // only that row under its group. Search terms are not searched, and empty text shows
    // everything.
    const std::pair<const char *, Groups> searches[] = {
        {"数码", {{"数码", {"Phone cases", "Cables"}}}}, // the group's name: all of it
        {"HOME", {{"Home", {"Mugs", "Lamps"}}}},         // without regard to case
        {"cab", {{"数码", {"Cables"}}}},
        {"usb", {}}, // search terms are not searched
        {"", all},
    };
    for (const auto &[text, expected] : searches) {
        search->selectAll();
        // An empty case clears the field by pressing Delete on the selected text.
        if (*text)
            typeText(search, zd::test::u8(text));
        else
            QTest::keyClick(search, Qt::Key_Delete);
        QCoreApplication::processEvents();
        EXPECT_EQ(shownGroups(*view), expected) << text;
        // Hiding rows must still leave the shown boxes and rows stacked without overlap.
        expectRowsLaidOut(*view);
    }

    // Badges only on brand-safe rows; the search terms under each row, empty when none.
    QWidget *page = view->page(PipelineTab::Categories);
    const auto rows = page->findChildren<QWidget *>(QStringLiteral("categoryRow"));
    ASSERT_EQ(rows.size(), 4);
    for (const QWidget *row : rows) {
        const QString name = row->findChild<QCheckBox *>()->text();
        const bool safe = name == QLatin1String("Phone cases") || name == QLatin1String("Lamps");
        // The brandSafe badge exists only on Phone cases and Lamps, the rows whose brand_safe is
        // true.
        EXPECT_EQ(row->findChild<QLabel *>(QStringLiteral("brandSafe")) != nullptr, safe) << name.toStdString();
        if (name == QLatin1String("Cables")) {
            EXPECT_EQ(row->findChild<QLabel *>(QStringLiteral("searchTerms"))->text(), QStringLiteral("usb, cable"));
        }
        if (name == QLatin1String("Mugs")) {
            EXPECT_EQ(row->findChild<QLabel *>(QStringLiteral("searchTerms"))->text(), QString());
        }
    }

    // A switch edits the model; the save sends every enabled category whatever the filter.
    rows[0]->findChild<QCheckBox *>()->click(); // Mugs on
    // Index 1 is Mugs in the model's reply order, not in the on-screen order.
    EXPECT_TRUE(view->model().categories()[1].enabled);
    // This adds "lamp" to the search, but the saved body still lists all four enabled rows in
    // model order.
    QTest::keyClicks(search, "lamp");
    page->findChild<QPushButton *>(QStringLiteral("save"))->click();
    zd::test::waitUntil([&] { return view->model().saved(); });
    EXPECT_EQ(bodyOf(requestsOf("PUT").at(0)),
              (QJsonObject{{"categories", QJsonArray{"Phone cases", "Mugs", "Cables", "Lamps"}}}));
}

TEST_F(PipelineSettingsViewTest, AFailedLoadShowsItsErrorBesideEverySaveButNotOnTaskDefaults)
{
    // A failing settings load with a message makes that text the model's error.
    serveSettings(R"({"message": "settings unavailable"})", 500);
    auto view = shownView();
    for (const PipelineTab tab : zd::pipelineTabs()) {
        selectTab(*view, tab);
        // The task-defaults page has no save row, so it has no error label.
        if (tab == PipelineTab::TaskDefaults) {
            EXPECT_EQ(shownError(*view, tab), std::nullopt);
        } else {
            EXPECT_EQ(shownError(*view, tab), QStringLiteral("settings unavailable"));
        }
    }
    // The page of task defaults holds its two lines, the placeholder and nothing else.
    EXPECT_EQ(zd::test::visibleTexts(view->page(PipelineTab::TaskDefaults)),
              (QStringList{"任务默认值", "设置各任务的默认参数（运行时可覆盖）", "即将推出..."}));
    // The task-defaults page has no button of any kind.
    EXPECT_FALSE(view->page(PipelineTab::TaskDefaults)->findChild<QPushButton *>());

    // A good save shows its mark; the error stays until a pricing save.
    selectTab(*view, PipelineTab::Brands);
    view->page(PipelineTab::Brands)->findChild<QPushButton *>(QStringLiteral("save"))->click();
    zd::test::waitUntil([&] { return view->model().saved(); });
    // A successful save shows the mark while the load's error label stays.
    EXPECT_TRUE(view->page(PipelineTab::Brands)->findChild<QWidget *>(QStringLiteral("savedMark"))->isVisible());
    EXPECT_EQ(shownError(*view, PipelineTab::Brands), QStringLiteral("settings unavailable"));
}

TEST_F(PipelineSettingsViewTest, BrandsListAddAndRemove)
{
    // With no brands loaded, the page shows its empty-list text.
    serveSettings("{}");
    auto view = shownView();
    selectTab(*view, PipelineTab::Brands);
    QWidget *page = view->page(PipelineTab::Brands);
    EXPECT_TRUE(zd::test::visibleTexts(page).contains(QStringLiteral("暂无自定义屏蔽品牌")));

    auto *field = page->findChild<QLineEdit *>(QStringLiteral("newBrand"));
    auto *add = page->findChild<QPushButton *>(QStringLiteral("addBrand"));
    // The duplicate "Acme" is kept, and the markup-like name tests how labels render it.
    for (const char *brand : {"Acme", "Acme", "<b>Initech</b> & Co"}) {
        QTest::keyClicks(field, zd::test::u8(brand));
        add->click();
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(field->text(), QString());
    const QStringList shown = zd::test::visibleTexts(page);
    EXPECT_FALSE(shown.contains(QStringLiteral("暂无自定义屏蔽品牌")));
    EXPECT_EQ(shown.count(QStringLiteral("Acme")), 2);
    // Names from outside are plain text.
    for (const QLabel *label : page->findChildren<QLabel *>(QStringLiteral("brand"))) {
        if (label->text().contains(QLatin1String("Initech"))) {
            // Plain text makes a brand's markup show as literal characters.
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
        }
    }

    // One row's button removes every entry of that name.
    page->findChildren<QToolButton *>(QStringLiteral("removeBrand")).first()->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(view->model().extraBrands(), QStringList{QStringLiteral("<b>Initech</b> & Co")});
    EXPECT_EQ(zd::test::visibleTexts(page).count(QStringLiteral("Acme")), 0);
}

} // namespace
