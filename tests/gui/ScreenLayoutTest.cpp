// Screens at the default window size (1200 x 800) in both interface languages: every label
// gets the room its text needs, and no widget of a row covers another or leaves its parent.
#include "GuiTestSupport.h"

#include "gui/catalog/BrowseCatalogView.h"
#include "gui/pipeline/PipelineSettingsModel.h"
#include "gui/settings/DeveloperSection.h"
#include "gui/settings/SettingsWidgets.h"
#include "gui/pipeline/PipelineSettingsView.h"
#include "gui/settings/SettingsModel.h"
#include "gui/settings/SettingsView.h"
#include "gui/shell/MainView.h"
#include "gui/tasks/TaskSheets.h"
#include "gui/widgets/DisclosureGroup.h"
#include "gui/widgets/Icons.h"
#include "gui/widgets/Style.h"
#include "support/FakeCatalog.h"
#include "support/TestMariaDB.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStyleOptionFrame>

namespace zd {
namespace {

const QSize kWindow(1200, 800);
const QSize kSmallestWindow(900, 600);

// Lets the layouts of `root` settle: a change of text (a language switch) that moves a row's
// items to another line takes more than one turn of the event loop (the row's layout, then its
// parent's, which asks the row's height again). Turns until one changes no geometry.
void settle(const QWidget *root)
{
    const auto geometries = [root] {
        QList<QRect> places;
        for (const QWidget *widget : root->findChildren<QWidget *>())
            places << widget->geometry();
        return places;
    };
    QList<QRect> before = geometries();
    for (int turn = 0; turn < 100; ++turn) {
        QCoreApplication::processEvents();
        QList<QRect> now = geometries();
        if (now == before)
            return;
        before = std::move(now);
    }
}

// Whether an empty field draws its placeholder whole, reckoned as QLineEdit draws it: the
// style's contents rectangle, less the text margins and two pixels on each side, is the room
// the placeholder is elided to.
bool showsPlaceholderWhole(const QLineEdit *field)
{
    QStyleOptionFrame option;
    option.initFrom(field);
    option.rect = field->contentsRect();
    option.lineWidth = field->hasFrame() ? field->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, field) : 0;
    option.midLineWidth = 0;
    option.state |= QStyle::State_Sunken;
    option.features = QStyleOptionFrame::None;
    const QRect contents = field->style()->subElementRect(QStyle::SE_LineEditContents, &option, field);
    const QMargins margins = field->textMargins();
    const int room = contents.width() - margins.left() - margins.right() - 2 * 2;
    const QString placeholder = field->placeholderText();
    return field->fontMetrics().elidedText(placeholder, Qt::ElideRight, room) == placeholder;
}

// What keeps `root` from showing every text whole, one line per fault: a label narrower or
// lower than its text, an empty field narrower than its placeholder, a control narrower than
// its smallest size, two widgets of one row or column overlapping, a widget reaching out of
// its parent.
QStringList layoutFaults(const QWidget *root)
{
    settle(root);
    QStringList faults;
    const auto name = [](const QWidget *widget) {
        QString text;
        if (const auto *label = qobject_cast<const QLabel *>(widget))
            text = label->text();
        else if (const auto *button = qobject_cast<const QAbstractButton *>(widget))
            text = button->text();
        return QString::fromLatin1(widget->metaObject()->className()) + QLatin1Char(' ') + widget->objectName() +
               QStringLiteral(" \"") + text.left(40) + QLatin1Char('"');
    };
    const auto shown = [root](const QWidget *widget) { return widget == root || widget->isVisibleTo(root); };
    for (const QWidget *widget : root->findChildren<QWidget *>()) {
        // The parts of a compound control (a spin box's field) are the control's to place.
        if (!shown(widget) || widget->isWindow() || widget->objectName().startsWith(QLatin1String("qt_")))
            continue;
        const QRect place = widget->geometry();
        if (const auto *label = qobject_cast<const QLabel *>(widget); label && !label->text().isEmpty()) {
            if (label->wordWrap()) {
                if (label->heightForWidth(label->width()) > label->height())
                    faults << name(widget) + QStringLiteral(": %1 px high, its text needs %2 at %3 px")
                                                 .arg(label->height())
                                                 .arg(label->heightForWidth(label->width()))
                                                 .arg(label->width());
            } else if (label->sizeHint().width() > label->width() || label->sizeHint().height() > label->height()) {
                faults << name(widget) + QStringLiteral(": %1 x %2, its text needs %3 x %4")
                                             .arg(label->width())
                                             .arg(label->height())
                                             .arg(label->sizeHint().width())
                                             .arg(label->sizeHint().height());
            }
        } else if (const auto *field = qobject_cast<const QLineEdit *>(widget);
                   field && field->text().isEmpty() && !field->placeholderText().isEmpty() &&
                   !showsPlaceholderWhole(field)) {
            faults << QStringLiteral("QLineEdit ") + field->objectName() + QStringLiteral(": %1 px, its placeholder \"")
                                                                               .arg(field->width()) +
                          field->placeholderText() + QStringLiteral("\" is cut");
        } else if (const QSize least = widget->minimumSizeHint(); least.isValid()) {
            // A widget whose height follows its width needs that height at its width.
            const int height = widget->hasHeightForWidth() ? widget->heightForWidth(widget->width()) : least.height();
            if (widget->width() < least.width() || widget->height() < height)
                faults << name(widget) + QStringLiteral(": %1 x %2, smaller than %3 x %4")
                                             .arg(widget->width())
                                             .arg(widget->height())
                                             .arg(least.width())
                                             .arg(height);
        }
        const QWidget *parent = widget->parentWidget();
        if (parent && !parent->rect().contains(place) && !qobject_cast<const QAbstractScrollArea *>(parent) &&
            parent->objectName() != QLatin1String("qt_scrollarea_viewport"))
            faults << name(widget) + QStringLiteral(": reaches out of its parent");
    }
    for (const QBoxLayout *layout : root->findChildren<QBoxLayout *>()) {
        QList<const QWidget *> items;
        for (int i = 0; i < layout->count(); ++i) {
            const QWidget *widget = layout->itemAt(i)->widget();
            if (widget && shown(widget))
                items << widget;
        }
        for (qsizetype i = 1; i < items.size(); ++i) {
            if (items[i - 1]->geometry().intersects(items[i]->geometry()))
                faults << name(items[i - 1]) + QStringLiteral(" and ") + name(items[i]) + QStringLiteral(": overlap");
        }
    }
    return faults;
}

// Whether the label's text takes one line at the label's width.
bool oneLine(const QLabel *label)
{
    const int height = label->wordWrap() ? label->heightForWidth(label->width()) : label->sizeHint().height();
    return !label->text().contains(QLatin1Char('\n')) && height < 2 * label->fontMetrics().lineSpacing();
}

// The visible label of `root` with that text.
const QLabel *labelWithText(const QWidget *root, const QString &text)
{
    for (const QLabel *label : root->findChildren<QLabel *>()) {
        if (label->text() == text && label->isVisibleTo(root))
            return label;
    }
    return nullptr;
}

class ScreenLayoutTest : public test::GuiTest {
protected:
    // The main view at the default size, showing `item`'s screen.
    std::unique_ptr<MainView> shownScreen(SidebarItem item)
    {
        auto main = std::make_unique<MainView>(env());
        main->resize(kWindow);
        main->select(item);
        main->show();
        QCoreApplication::processEvents();
        return main;
    }

    const QStringList languages{QStringLiteral("zh"), QStringLiteral("en")};
};

TEST_F(ScreenLayoutTest, TheCatalogFilterBarAndEmptyView)
{
    test::FakeCatalog cloud(server);
    cloud.setCategories({AEMainCategory{QStringLiteral("200"), QStringLiteral("Apparel & Accessories"),
                                        QStringLiteral("服装服饰配件")}});
    MainView main(env());
    main.resize(kWindow);
    main.select(SidebarItem::Catalog);
    main.show();
    auto *catalogView = qobject_cast<BrowseCatalogView *>(main.currentScreen());
    ASSERT_TRUE(catalogView);
    ASSERT_TRUE(test::waitUntil([&] { return !mainCategories.categories().isEmpty(); }));
    // At the default size, and at the smallest the window allows (the filter bar in two rows).
    for (const QSize size : {kWindow, kSmallestWindow}) {
        main.resize(size);
        for (const QString &lang : languages) {
            l10n.setLang(lang);
            for (const QString &mainCategory : {QString(), QStringLiteral("200")}) {
                mainCategories.setSelectedId(mainCategory);
                ASSERT_TRUE(test::waitUntil([&] {
                    return !catalog.isLoading() && catalogView->content() == BrowseCatalogView::Content::Empty;
                }));
                EXPECT_EQ(layoutFaults(catalogView), QStringList())
                    << size.width() << " " << lang.toStdString() << " " << mainCategory.toStdString();
                // The note stands centred under the title.
                const QWidget *page = catalogView->findChild<QWidget *>(QStringLiteral("emptyView"));
                const QWidget *note = catalogView->findChild<QWidget *>(QStringLiteral("emptyNote"));
                ASSERT_TRUE(page && note);
                const int noteCentre = note->mapTo(page, note->rect().center()).x();
                EXPECT_NEAR(noteCentre, page->rect().center().x(), 2)
                    << size.width() << " " << lang.toStdString() << " " << mainCategory.toStdString();
            }
        }
    }
}

// The Save's mark stands on one line beside its button; the pipeline keys' mark, which names
// the files, stands whole under its own.
TEST_F(ScreenLayoutTest, SettingsSavedMarksShowWhole)
{
    const std::unique_ptr<MainView> main = shownScreen(SidebarItem::Settings);
    auto *settings = qobject_cast<SettingsView *>(main->currentScreen());
    ASSERT_TRUE(settings);
    for (const QString &lang : languages) {
        l10n.setLang(lang);
        // The marks show for three seconds after each save: checked at once. The two presses
        // come one after the other.
        settings->model().saveApiKeys();
        settle(settings);
        test::await(settings->model().save());
        ASSERT_TRUE(settings->model().saved() && settings->model().apiKeysSaved());
        settle(settings); // the rows laid out with the marks
        const QLabel *mark = labelWithText(settings, l10n.t(QStringLiteral("settings.saved_ok")));
        ASSERT_TRUE(mark);
        EXPECT_TRUE(oneLine(mark)) << lang.toStdString();
        EXPECT_GE(mark->width(), mark->sizeHint().width()) << lang.toStdString();
        const std::optional<QString> keys = settings->model().apiKeysSavedText(l10n);
        ASSERT_TRUE(keys);
        EXPECT_TRUE(labelWithText(settings, *keys)) << keys->toStdString();
        EXPECT_EQ(layoutFaults(settings), QStringList()) << lang.toStdString();
    }
}

// A successful database test against the test server: the green check symbol, then the
// words alone (the language files' success text carries its own check mark), on one line.
TEST_F(ScreenLayoutTest, ASuccessfulDatabaseTestShowsOneCheckMark)
{
    const std::unique_ptr<MainView> main = shownScreen(SidebarItem::Settings);
    auto *settings = qobject_cast<SettingsView *>(main->currentScreen());
    ASSERT_TRUE(settings);
    DeveloperSection *developer = settings->developerSection();
    developer->group()->setOpen(true);
    const test::TestMariaDB server = test::TestMariaDB::fromEnvironment();
    settings->model().setDatabase({server.host, server.port, server.user, server.password});
    SettingsWidgets::SymbolLine *result = developer->testResult();
    const QLabel *symbol = nullptr;
    for (const QLabel *label : result->findChildren<QLabel *>()) {
        if (label != result->label())
            symbol = label;
    }
    ASSERT_TRUE(symbol);
    const QImage check = Icons::symbol(QStringLiteral("checkmark.circle.fill"), Style::color(Style::Color::Green))
                             .pixmap(symbol->size())
                             .toImage();
    const std::pair<QString, QString> cases[] = {{QStringLiteral("zh"), QStringLiteral("连接成功")},
                                                 {QStringLiteral("en"), QStringLiteral("Connection successful")}};
    for (const auto &[lang, words] : cases) {
        l10n.setLang(lang);
        developer->testButton()->click();
        ASSERT_TRUE(test::waitUntil([&] { return !settings->model().dbTesting(); }));
        ASSERT_EQ(settings->model().dbTestResult(), l10n.t(QStringLiteral("settings.conn_ok")))
            << "the test server answered: " << settings->model().dbTestResult().value_or(QString()).toStdString();
        QCoreApplication::processEvents();
        settings->findChild<QScrollArea *>()->ensureWidgetVisible(result);
        ASSERT_TRUE(result->isVisibleTo(settings));
        EXPECT_EQ(symbol->pixmap().toImage(), check) << lang.toStdString();
        EXPECT_EQ(result->label()->text(), words) << lang.toStdString();
        EXPECT_TRUE(oneLine(result->label())) << lang.toStdString();
        EXPECT_EQ(layoutFaults(settings), QStringList()) << lang.toStdString();
    }
}

TEST_F(ScreenLayoutTest, PipelineSettingsErrorTextTakesTheRestOfTheSaveRow)
{
    const QString reason = QStringLiteral("Pipeline settings are being migrated, try again soon");
    // A short text stands on one line; a long one wraps over the rest of the row.
    for (const QString &text : {reason, QStringList(6, reason).join(QStringLiteral(". "))}) {
        server.reply("GET", "/api/settings",
                     test::FakeResponse::json(QJsonDocument(QJsonObject{{"error", text}}).toJson(), 503));
        const std::unique_ptr<MainView> main = shownScreen(SidebarItem::Pipeline);
        auto *pipeline = qobject_cast<PipelineSettingsView *>(main->currentScreen());
        ASSERT_TRUE(pipeline);
        ASSERT_TRUE(test::waitUntil([&] { return !pipeline->model().loading(); }));
        ASSERT_TRUE(pipeline->model().error());
        QWidget *page = pipeline->page(PipelineTab::Pricing);
        QCoreApplication::processEvents();
        const auto *error = page->findChild<QLabel *>(QStringLiteral("saveError"));
        ASSERT_TRUE(error && error->isVisibleTo(page));
        if (text == reason) {
            EXPECT_TRUE(oneLine(error)) << error->width() << " px for \"" << error->text().toStdString() << '"';
        } else {
            EXPECT_GT(error->width(), error->parentWidget()->width() / 2);
        }
        EXPECT_EQ(layoutFaults(page), QStringList());
    }
}

TEST_F(ScreenLayoutTest, TheTaskSheetsConfirmWithTheProminentDefaultButton)
{
    // The button's face, beside its text: the accent colour of the prominent style.
    const auto face = [](QPushButton *button) {
        const QImage image = button->grab().toImage();
        return image.pixelColor(6, image.height() / 2);
    };
    const QColor accent = Style::color(Style::Color::Blue);

    AddCustomTaskSheet task(taskStore);
    task.show();
    task.nameField()->setText(QStringLiteral("my-price-checker"));
    task.descriptionField()->setText(QStringLiteral("checks prices"));
    ASSERT_TRUE(task.addButton()->isEnabled());
    EXPECT_TRUE(task.addButton()->isDefault());
    EXPECT_EQ(face(task.addButton()), accent);
    EXPECT_NE(face(task.cancelButton()), accent);
    EXPECT_EQ(layoutFaults(&task), QStringList());
    task.addButton()->click(); // a task the pipeline sheet offers as a step

    AddPipelineSheet pipeline(taskStore);
    pipeline.show();
    pipeline.nameField()->setText(QStringLiteral("My Flow"));
    ASSERT_GT(pipeline.taskPicker()->count(), 1);
    pipeline.taskPicker()->setCurrentIndex(1);
    pipeline.addStepButton()->click();
    ASSERT_TRUE(pipeline.createButton()->isEnabled());
    EXPECT_TRUE(pipeline.createButton()->isDefault());
    EXPECT_EQ(face(pipeline.createButton()), accent);
    EXPECT_NE(face(pipeline.cancelButton()), accent);
    EXPECT_EQ(layoutFaults(&pipeline), QStringList());
}

} // namespace
} // namespace zd
