/*
 * Drives the catalog browsing screen against a fake catalog server. It covers which of five
 * content states the screen shows, which controls send a new product-list request and which only
 * re-filter or re-sort the loaded list, the margin stepper's range, how the main-category picker
 * stores and labels choices, card claim and release, and thumbnails loaded only near the viewport.
 * Each test builds a shown view through shownView() and waits with settle() until the shared
 * catalog has stopped loading. loads() counts list requests the fake server recorded, so tests
 * compare before and after values; `gate` can hold replies so the in-flight state can be observed.
 */
#include "GuiTestSupport.h"

#include "core/UserDefaults.h"
#include "gui/catalog/BrowseCatalogView.h"
#include "gui/catalog/CatalogProductCard.h"
#include "support/FakeCatalog.h"
#include "support/TestPrinters.h"

#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>

using zd::BrowseCatalogView;
using zd::CatalogProductCard;
using zd::RefProduct;
using Content = zd::BrowseCatalogView::Content;

namespace {

class BrowseCatalogViewTest : public zd::test::GuiTest {
protected:
    // Opens the gate on teardown, so a reply still held by a test that stopped early (for example
    // on a failed assertion before its own open()) is let through.
    ~BrowseCatalogViewTest() override { gate.open(); }

    // The screen shown, after its first load has ended.
    std::unique_ptr<BrowseCatalogView> shownView()
    {
        // 1000 by 700 pixels is the size the thumbnail test counts on: a 700-pixel-high grid shows
        // only a few rows of cards.
        auto view = std::make_unique<BrowseCatalogView>(env());
        view->resize(1000, 700);
        view->show();
        // Returns only after the first load has ended, so every test starts from a settled content
        // state and a load count of one.
        settle();
        return view;
    }

    // Waits for the running load (and the category list) to end, then for the widgets.
    void settle()
    {
        // Polls the catalog's loading flag. The processEvents() after it applies widget updates
        // queued by the finished load before the caller asserts on them.
        zd::test::waitUntil([&] { return !catalog.isLoading(); });
        QCoreApplication::processEvents();
    }

    // The number of list requests the fake server has received so far. A trigger's cost is the
    // difference before and after it.
    int loads() const { return static_cast<int>(cloud.listTargets().size()); }

    // Builds `count` products with ids 1..count: odd ids get the category "HairClaw", even ids
    // "Scarf", titles "Product i" and margin i percent. For example, products(3) gives margins 1,
    // 2 and 3. Because margin rises with id, the default order seen in these tests puts the
    // highest id first and product 1 last.
    static QList<RefProduct> products(int count)
    {
        QList<RefProduct> list;
        for (int i = 1; i <= count; ++i) {
            RefProduct p = zd::test::catalogProduct(i, i % 2 ? QStringLiteral("HairClaw") : QStringLiteral("Scarf"));
            p.aeTitle = QStringLiteral("Product %1").arg(i);
            p.marginPct = i;
            list.append(p);
        }
        return list;
    }

    // Titles of the cards in the order the grid shows them; a product without aeTitle contributes
    // an empty string.
    static QStringList titles(const BrowseCatalogView &view)
    {
        QStringList out;
        for (CatalogProductCard *card : view.shownCards())
            out << card->product().aeTitle.value_or(QString());
        return out;
    }

    // The fake catalog registers its answers on the fixture's shared fake server.
    zd::test::FakeCatalog cloud{server};
    zd::test::ReplyGate gate;
};

TEST_F(BrowseCatalogViewTest, TheFiveContentStates)
{
    // The five static calls pin one flag combination per state; the rest of the test reaches the
    // same states through the real screen.
    EXPECT_EQ(BrowseCatalogView::contentFor(true, true, true, true), Content::Error);
    EXPECT_EQ(BrowseCatalogView::contentFor(true, false, false, true), Content::NoMatches);
    EXPECT_EQ(BrowseCatalogView::contentFor(false, true, true, true), Content::Loading);
    EXPECT_EQ(BrowseCatalogView::contentFor(false, true, false, false), Content::Grid);
    EXPECT_EQ(BrowseCatalogView::contentFor(false, false, true, true), Content::Empty);

    // Every list request now fails with status 503, so the first load ends in Error, and the
    // server's message must appear among the visible texts.
    cloud.failLists(503, QStringLiteral("catalog offline"));
    auto view = shownView();
    EXPECT_EQ(view->content(), Content::Error);
    EXPECT_TRUE(zd::test::visibleTexts(view.get()).contains(QStringLiteral("catalog offline")));

    // Retry: the progress indicator while the new load runs, then the grid.
    cloud.setProducts(products(200));
    // Holding replies keeps the retry request in flight, so the Loading state can be seen before
    // the gate opens and the grid of 200 cards arrives.
    cloud.holdReplies(&gate);
    view->findChild<QPushButton *>(QStringLiteral("retry"))->click();
    EXPECT_EQ(view->content(), Content::Loading);
    gate.open();
    settle();
    EXPECT_EQ(view->content(), Content::Grid);
    // The counter reads "shown / loaded": all 200 pass while no search is set.
    EXPECT_EQ(view->counter()->text(), QStringLiteral("200 / 200"));
    EXPECT_EQ(view->shownCards().size(), 200);

    // A search of spaces only keeps everything; one that matches nothing shows no matches, and
    // clearing it brings the grid back without a request.
    QTest::keyClicks(view->searchField(), QStringLiteral("   "));
    EXPECT_EQ(view->counter()->text(), QStringLiteral("200 / 200"));
    // Cleared first, otherwise the next keystrokes would be appended to the three spaces.
    view->searchField()->clear();
    QTest::keyClicks(view->searchField(), QStringLiteral("nothing like it"));
    EXPECT_EQ(view->content(), Content::NoMatches);
    // No title matches, so 0 of the 200 loaded products are shown and the content switches to
    // NoMatches.
    EXPECT_EQ(view->counter()->text(), QStringLiteral("0 / 200"));
    // Captured so that clearing the search can be shown to filter the list already loaded without
    // asking the server again.
    const int before = loads();
    view->findChild<QPushButton *>(QStringLiteral("clearSearch"))->click();
    EXPECT_EQ(view->content(), Content::Grid);
    EXPECT_EQ(view->searchField()->text(), QString());
    EXPECT_EQ(loads(), before);

    // Nothing listed: the generic note, off AliExpress even with a main category stored.
    cloud.setProducts({});
    // Reloads through the catalog directly, after the fake server was emptied, to reach the Empty
    // state without touching the view.
    zd::test::await(catalog.load());
    QCoreApplication::processEvents();
    EXPECT_EQ(view->content(), Content::Empty);
    EXPECT_TRUE(zd::test::visibleTexts(view.get())
                    .contains(QStringLiteral("Demand-first Phase A→D 还未为该平台生成商品。\n"
                                             "No demand-first results have been published for this platform yet.")));
}

TEST_F(BrowseCatalogViewTest, EmptyNoteNamesThePickedMainCategoryInTheInterfaceLanguage)
{
    // The stored main category is set before the view is shown, so the first Empty note can name
    // it.
    cloud.setCategories({{QStringLiteral("201"), QStringLiteral("Apparel"), QStringLiteral("服装")}});
    mainCategories.setSelectedId(QStringLiteral("201"));
    auto view = shownView();
    // The category list arrives separately from the products; the note can only name "Apparel"
    // once that list is in.
    zd::test::waitUntil([&] { return !mainCategories.categories().isEmpty(); });
    QCoreApplication::processEvents();
    ASSERT_EQ(view->content(), Content::Empty);
    const QString english = QStringLiteral("No products yet under the “Apparel” main category — sourcing for this "
                                           "category is being stocked. Switch main category to “All” to browse the "
                                           "rest meanwhile.");
    EXPECT_TRUE(zd::test::visibleTexts(view.get()).contains(english));
    // Switching the interface language re-renders the note without a reload. Both languages use
    // the category's English name inside the note, while the picker item shows the local name with
    // the English one in brackets.
    l10n.setLang(QStringLiteral("zh"));
    EXPECT_TRUE(zd::test::visibleTexts(view.get())
                    .contains(QStringLiteral("「Apparel」主营类目下暂无商品 — 该类目的选品正在补充中。"
                                             "可暂时切换主营类目为「全部」浏览其他商品。")));
    EXPECT_EQ(view->mainCategoryPicker()->itemText(1), QStringLiteral("服装 (Apparel)"));

    // With "All" the generic note.
    view->mainCategoryPicker()->setCurrentIndex(0);
    settle();
    EXPECT_FALSE(zd::test::visibleTexts(view.get()).join('\n').contains(QStringLiteral("Apparel")));
}

TEST_F(BrowseCatalogViewTest, WhatStartsALoadAndWhatDoesNot)
{
    cloud.setProducts(products(12));
    cloud.setCategories({{QStringLiteral("201"), QStringLiteral("Apparel"), QStringLiteral("服装")},
                         {QStringLiteral("305"), QStringLiteral("Beauty"), QStringLiteral("美妆")}});
    auto view = shownView();
    // Three entries: "All" plus the two categories the fake server lists.
    zd::test::waitUntil([&] { return view->mainCategoryPicker()->count() == 3; });
    EXPECT_EQ(loads(), 1); // showing the screen

    // One row per user action: a name printed on failure, the action itself and how many list
    // requests it must add.
    struct Trigger {
        const char *name;
        std::function<void()> act;
        int loads;
    };
    // Order matters, because each action builds on the state left by the ones before. The category
    // typed here is in every later request, the main category chosen appears until the platform
    // changes, and the stepper moves 0 → 5 → 10 → 5. The targets checked below are the 2nd, 3rd
    // and 4th requests, made by Return in the category field, the main category and the first step
    // up. Typed digits in the stepper start no load and leave its value at 5. Picking the platform
    // already selected starts none.
    const QList<Trigger> triggers{
        {"typing a category", [&] { QTest::keyClicks(view->categoryField(), QStringLiteral("Hair Claw&x")); }, 0},
        {"Return in the category field", [&] { QTest::keyClick(view->categoryField(), Qt::Key_Return); }, 1},
        {"typing a search", [&] { QTest::keyClicks(view->searchField(), QStringLiteral("product 1")); }, 0},
        {"Return in the search field", [&] { QTest::keyClick(view->searchField(), Qt::Key_Return); }, 0},
        {"another sort", [&] { view->sortPicker()->setCurrentIndex(2); }, 0},
        {"a main category", [&] { view->mainCategoryPicker()->setCurrentIndex(1); }, 1},
        {"margin up", [&] { view->marginStepper()->stepUp(); }, 1},
        {"margin up again", [&] { view->marginStepper()->stepUp(); }, 1},
        {"margin down", [&] { view->marginStepper()->stepDown(); }, 1},
        {"typing into the stepper", [&] { QTest::keyClicks(view->marginStepper(), QStringLiteral("50")); }, 0},
        {"refresh", [&] { view->refreshButton()->click(); }, 1},
        {"Ctrl+R", [&] { QTest::keyClick(view.get(), Qt::Key_R, Qt::ControlModifier); }, 1},
        {"another platform", [&] { view->platformPicker()->setCurrentIndex(1); }, 1},
        {"the same platform again", [&] { view->platformPicker()->setCurrentIndex(1); }, 0},
    };
    // settle() after each action lets a load it started finish before it is counted and before the
    // next action runs.
    for (const Trigger &trigger : triggers) {
        const int before = loads();
        trigger.act();
        settle();
        EXPECT_EQ(loads() - before, trigger.loads) << trigger.name;
    }

    const QList<QByteArray> targets = cloud.listTargets();
    // The typed "Hair Claw&x" is percent-encoded as Hair%20Claw%26x, so its ampersand cannot split
    // the query. Every request asks for at most 200 products.
    EXPECT_EQ(targets[1], "/api/reference/products?platform=aliexpress&category=Hair%20Claw%26x&limit=200");
    EXPECT_EQ(targets[2], "/api/reference/products?platform=aliexpress&ae_l1=201&category=Hair%20Claw%26x&limit=200");
    // min_margin=5 shows that one step of the stepper is 5 percentage points.
    EXPECT_EQ(targets[3],
              "/api/reference/products?platform=aliexpress&ae_l1=201&category=Hair%20Claw%26x&min_margin=5&limit=200");
    // The value is 5, not 50: the typed digits were not taken, and the display carries a "%"
    // suffix.
    EXPECT_EQ(view->marginStepper()->value(), 5);
    EXPECT_EQ(view->marginStepper()->text(), QStringLiteral("5%"));
    // Off AliExpress no main category is sent, and its picker is gone.
    EXPECT_EQ(targets.back(), "/api/reference/products?platform=ebay&category=Hair%20Claw%26x&min_margin=5&limit=200");
    EXPECT_FALSE(view->mainCategoryPicker()->isVisible());

    // The search and the sort act on the loaded list at once: "product 1" matches 1, 10, 11
    // and 12; "Price ↑" (no prices) keeps their order.
    EXPECT_EQ(titles(*view), (QStringList{QStringLiteral("Product 1"), QStringLiteral("Product 10"),
                                          QStringLiteral("Product 11"), QStringLiteral("Product 12")}));
    // With margins equal to ids, sort index 0 puts the highest of the four matches, product 12,
    // first.
    view->sortPicker()->setCurrentIndex(0);
    EXPECT_EQ(titles(*view).front(), QStringLiteral("Product 12"));
}

TEST_F(BrowseCatalogViewTest, TheStepperStaysBetweenZeroAndNinetyFive)
{
    auto view = shownView();
    QSpinBox *stepper = view->marginStepper();
    // Stepping down at 0 stays at 0 and starts no request, so loads stays at the 1 from showing
    // the screen.
    view->marginStepper()->stepDown();
    settle();
    EXPECT_EQ(stepper->value(), 0);
    EXPECT_EQ(loads(), 1);
    // Twenty-five steps up: only the first 19 change the value (19 × 5 = 95). The six at the cap
    // send nothing, hence 1 + 19 loads.
    for (int i = 0; i < 25; ++i) {
        stepper->stepUp();
        settle();
    }
    EXPECT_EQ(stepper->value(), 95);
    EXPECT_EQ(loads(), 1 + 19);
    // The catalog's filter follows the stepper as a percentage number, 95.0.
    EXPECT_EQ(catalog.minMargin(), 95.0);
}

TEST_F(BrowseCatalogViewTest, RefillingTheMainCategoryPickerStoresNoChoice)
{
    cloud.setProducts(products(3));
    cloud.setCategories({{QStringLiteral("201"), QStringLiteral("Apparel"), QStringLiteral("服装")}});
    auto view = shownView();
    zd::test::waitUntil([&] { return view->mainCategoryPicker()->count() == 2; });
    // A language change refills the picker's labels. That refill must not count as a pick: no load
    // and no stored setting.
    l10n.setLang(QStringLiteral("zh")); // refills the labels
    QCoreApplication::processEvents();
    EXPECT_EQ(view->mainCategoryPicker()->itemText(0), QStringLiteral("全部 (未设置)"));
    EXPECT_EQ(loads(), 1);
    // The key stays unset; std::nullopt means no stored value at all.
    const zd::UserDefaults settings = zd::UserDefaults::standard();
    EXPECT_EQ(settings.value(QStringLiteral("ae_store_main_cat_id")), std::nullopt);

    // The seller's pick stores it and loads.
    view->mainCategoryPicker()->setCurrentIndex(1);
    settle();
    EXPECT_EQ(zd::UserDefaults::standard().value(QStringLiteral("ae_store_main_cat_id")),
              QVariant(QStringLiteral("201")));
    EXPECT_EQ(loads(), 2);
}

TEST_F(BrowseCatalogViewTest, ALongMainCategoryIsCutInThePickerAndWholeInItsToolTip)
{
    cloud.setProducts(products(1));
    cloud.setCategories({{QStringLiteral("201"), QStringLiteral("Apparel"), QStringLiteral("服装")},
                         {QStringLiteral("202"), QStringLiteral("Apparel & Accessories, Jewelry and Watches"),
                          QStringLiteral("服装服饰配件及珠宝手表")}});
    auto view = shownView();
    zd::ElidingComboBox *picker = view->mainCategoryPicker();
    zd::test::waitUntil([&] { return picker->count() == 3; });
    // The picker has a fixed width of 220 pixels, which the long name cannot fit.
    EXPECT_EQ(picker->width(), 220);
    for (const QString &lang : {QStringLiteral("en"), QStringLiteral("zh")}) {
        l10n.setLang(lang);
        // The tooltip's explanation is fetched for each language, since it is translated with the
        // rest.
        const QString explanation = l10n.t(QStringLiteral("catalog.main_category_tooltip"));
        // Index 0 ("All") and 1 (a short name) fit; index 2, the long name, must be cut.
        const struct {
            int index;
            bool cut;
        } entries[] = {{0, false}, {1, false}, {2, true}};
        for (const auto &entry : entries) {
            picker->setCurrentIndex(entry.index);
            settle();
            const QString whole = picker->currentText();
            const QString shown = picker->shownText();
            if (!entry.cut) {
                EXPECT_EQ(shown, whole);
                EXPECT_EQ(picker->toolTipText(), explanation) << whole.toStdString();
                continue;
            }
            // A cut entry shows a prefix of the whole text followed by "…", no wider than the
            // picker.
            ASSERT_TRUE(shown.endsWith(QStringLiteral("…"))) << shown.toStdString();
            EXPECT_TRUE(whole.startsWith(shown.chopped(1))) << shown.toStdString();
            EXPECT_LE(picker->fontMetrics().horizontalAdvance(shown), picker->width());
            // When cut, the tooltip gives the whole name on its own line above the explanation;
            // when not cut, only the explanation.
            EXPECT_EQ(picker->toolTipText(), whole + QLatin1Char('\n') + explanation);
        }
    }
}

TEST_F(BrowseCatalogViewTest, ClaimAndReleaseThroughTheCards)
{
    cloud.setProducts(products(2));
    auto view = shownView();
    // The last card is product 1, since it has the lowest margin in the default order.
    CatalogProductCard *card = view->shownCards().back(); // product 1 (margin 1, last)
    ASSERT_EQ(card->product().id, 1);

    // Mid-call the button is disabled: a second press sends nothing.
    cloud.holdReplies(&gate);
    card->claimButton()->click();
    EXPECT_FALSE(card->claimButton()->isEnabled());
    card->claimButton()->click();
    // Waits until the first request reached the server; exactly one is expected, because the
    // second press hit a disabled button.
    zd::test::waitUntil([&] { return cloud.claimRequests().size() == 1; });
    gate.open();
    zd::test::waitUntil([&] { return !card->isWorking(); });
    // A claim is a POST with the product id in the path.
    EXPECT_EQ(cloud.claimRequests(), QList<QByteArray>{"POST /api/reference/products/1/claim"});
    EXPECT_EQ(CatalogProductCard::claimState(card->product()), CatalogProductCard::ClaimState::Mine);
    // After a successful claim the card switches from the claim button to the release button.
    EXPECT_FALSE(card->claimButton()->isVisibleTo(card));
    EXPECT_TRUE(card->releaseButton()->isVisibleTo(card));

    // "Keep" sends nothing; "Release" releases.
    card->releaseButton()->click();
    // The confirmation dialog exists as soon as the release button is clicked; "keep" closes it
    // without any request.
    ASSERT_TRUE(card->releaseDialog());
    card->releaseDialog()->findChild<QPushButton *>(QStringLiteral("keep"))->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(cloud.claimRequests().size(), 1);
    card->releaseButton()->click();
    // The second time the test waits for the dialog instead of assuming it is already there.
    zd::test::waitUntil([&] { return card->releaseDialog() != nullptr; });
    card->releaseDialog()->findChild<QPushButton *>(QStringLiteral("confirmRelease"))->click();
    zd::test::waitUntil([&] { return cloud.claimRequests().size() == 2 && !card->isWorking(); });
    // A release is a DELETE on the same path, with the current platform as a query argument.
    EXPECT_EQ(cloud.claimRequests().back(), "DELETE /api/reference/products/1/claim?platform=aliexpress");
    EXPECT_EQ(CatalogProductCard::claimState(card->product()), CatalogProductCard::ClaimState::Free);
    EXPECT_TRUE(card->claimButton()->isEnabled());
}

TEST_F(BrowseCatalogViewTest, OnlyCardsInViewAskForTheirPictures)
{
    QList<RefProduct> list = products(60);
    // Each product's thumbnail is a 40 × 40 picture served by the fake server under /img/<id>.png.
    for (RefProduct &p : list)
        p.aeThumbnailUrl = cloud.servePicture(QStringLiteral("/img/%1.png").arg(p.id), QSize(40, 40), Qt::darkCyan);
    cloud.setProducts(list);
    auto view = shownView();
    // Waits until the first three cards, the top of the grid, have their pictures.
    zd::test::waitUntil([&] {
        for (CatalogProductCard *card : view->shownCards().mid(0, 3)) {
            if (card->thumbnail()->phase() != zd::ThumbnailView::Phase::Loaded)
                return false;
        }
        return true;
    });
    int pictures = 0;
    // Counts picture requests among everything the fake server has received.
    for (const zd::test::FakeRequest &request : server.requests())
        pictures += request.path.startsWith("/img/") ? 1 : 0;
    EXPECT_GE(pictures, 3);
    // Between 3 and 29 picture requests: the cards in view asked for theirs, while most of the 60
    // did not.
    EXPECT_LT(pictures, 30); // a 700-pixel-high view shows a few rows of 60 cards

    // Scrolled to the end, the last cards load theirs.
    QScrollArea *area = view->gridArea();
    // Scrolling to the bottom brings the last card into view, and it must then fetch its picture.
    area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
    CatalogProductCard *last = view->shownCards().back();
    zd::test::waitUntil([&] { return last->thumbnail()->phase() == zd::ThumbnailView::Phase::Loaded; });
}

} // namespace
