/*
 * Tests the catalog product card: its static text helpers (order counts, claim summary, choice of
 * thumbnail address), how claim flags and product fields map onto visible labels, buttons and
 * per-platform badges, and when the thumbnail falls back to a placeholder. Cards are built with
 * the fixture's thumbnail loader and two callbacks that each return a ready future of true. Labels
 * are read by object name: text() reports "(hidden)" for a missing or hidden label. takenBadges()
 * turns the badges into one character per platform in platforms() order, X for taken and a dot for
 * free.
 */
#include "GuiTestSupport.h"

#include "gui/catalog/CatalogProductCard.h"
#include "support/FakeCatalog.h"
#include "support/TestPrinters.h"

#include <QPushButton>

using zd::CatalogProductCard;
using zd::RefProduct;
using State = zd::CatalogProductCard::ClaimState;

namespace {

// A future that is already finished with true, passed as both card callbacks.
QFuture<bool> succeeded()
{
    return QtFuture::makeReadyFuture(true);
}

class CatalogProductCardTest : public zd::test::GuiTest {
protected:
    std::unique_ptr<CatalogProductCard> shown(const RefProduct &product)
    {
        // processEvents() after show() lets layout and visibility settle before labels are read.
        auto card = std::make_unique<CatalogProductCard>(product, thumbnails, succeeded, succeeded);
        card->resize(320, 320);
        card->show();
        QCoreApplication::processEvents();
        return card;
    }

    static QString text(const CatalogProductCard &card, const char *name)
    {
        const auto *label = card.findChild<QLabel *>(QString::fromLatin1(name));
        // Visibility is checked relative to the card, so a label hidden by the card's own logic
        // reads "(hidden)" the same as a missing one.
        return label && label->isVisibleTo(&card) ? label->text() : QStringLiteral("(hidden)");
    }

    static QString takenBadges(const CatalogProductCard &card)
    {
        QString out;
        for (const CatalogProductCard::Platform &platform : CatalogProductCard::platforms()) {
            const auto *badge = card.findChild<QLabel *>(QStringLiteral("badge.") + QString::fromLatin1(platform.raw));
            // Reads the badge's "taken" property, not its look. Each badge is found by the name
            // "badge." plus the platform's raw name.
            out += badge->property("taken").toBool() ? QLatin1Char('X') : QLatin1Char('.');
        }
        return out;
    }
};

TEST(CatalogCardTextTest, OrdersSummaryAndPictureAddress)
{
    const std::pair<qint64, const char *> orders[] = {
        {0, "0 sold"}, {999, "999 sold"}, {1000, "1K+ sold"}, {1999, "1K+ sold"}, {25400, "25K+ sold"}};
    for (const auto &[count, text] : orders)
        EXPECT_EQ(CatalogProductCard::formatOrders(count), QString::fromUtf8(text));
    EXPECT_EQ(CatalogProductCard::takenSummaryText(0), QStringLiteral("尚无认领 / Available"));
    // The summary counts taken platforms out of 6; 0 gives the "available" text.
    EXPECT_EQ(CatalogProductCard::takenSummaryText(3), QStringLiteral("已被认领 3/6 平台"));

    RefProduct p = zd::test::catalogProduct(1);
    // No thumbnail address at all gives no URL.
    EXPECT_EQ(CatalogProductCard::thumbnailURL(p), std::nullopt);
    p.aeThumbnailUrl = QStringLiteral("not an address");
    p.one688ThumbnailUrl = QStringLiteral("https://img.example/1688.jpg");
    // An AE address that is not a web address, or is empty, falls back to the 1688 address. A
    // valid AE address wins over it.
    EXPECT_EQ(CatalogProductCard::thumbnailURL(p), QUrl(QStringLiteral("https://img.example/1688.jpg")));
    p.aeThumbnailUrl = QStringLiteral("");
    EXPECT_EQ(CatalogProductCard::thumbnailURL(p), QUrl(QStringLiteral("https://img.example/1688.jpg")));
    p.aeThumbnailUrl = QStringLiteral("https://img.example/ae.jpg");
    EXPECT_EQ(CatalogProductCard::thumbnailURL(p), QUrl(QStringLiteral("https://img.example/ae.jpg")));
}

TEST_F(CatalogProductCardTest, StatesTextsAndBadges)
{
    // One case per product shape: an edit applied to the base product, the expected claim state,
    // and the expected text of each named label and of the badge string.
    struct Case {
        const char *name;
        std::function<void(RefProduct &)> edit;
        State state;
        const char *margin;
        const char *title;
        const char *price;
        const char *cost;
        const char *orders;
        const char *summary;
        const char *badges;
    };
    // Notes on the cases. With both claim flags set the caller's claim wins. A platform listed
    // twice counts once (2/6) and lights one badge. A margin of 0 is shown as "0%", while the bare
    // product hides it. The summary stays "available" for a product taken by another seller with
    // no platforms listed. 34.6 rounds to "35%" and a cost of 3.456 to "$3.46".
    const QList<Case> cases{
        {"bare: free, no badge lit", [](RefProduct &) {}, State::Free, "(hidden)", "ae-1", "(hidden)", "(hidden)",
         "(hidden)", "尚无认领 / Available", "......"},
        {"both flags: mine",
         [](RefProduct &p) {
             p.claimedByCaller = true;
             p.claimedByOther = true;
             p.takenPlatforms = QStringList{QStringLiteral("ebay"), QStringLiteral("ebay"), QStringLiteral("tiktok")};
         },
         State::Mine, "(hidden)", "ae-1", "(hidden)", "(hidden)", "(hidden)", "已被认领 2/6 平台", ".X...."},
        {"taken by another seller",
         [](RefProduct &p) {
             p.claimedByOther = true;
             p.marginPct = 0;
             p.aeTitle = QStringLiteral("Pearl hair claw");
             p.one688CostUsd = 1.2;
             p.ordersCount = 25400;
         },
         State::TakenByOther, "0%", "Pearl hair claw", "(hidden)", "← $1.20", "25K+ sold", "尚无认领 / Available",
         "......"},
        {"everything, all platforms",
         [](RefProduct &p) {
             p.marginPct = 34.6;
             p.aePriceUsd = 12.5;
             p.one688CostUsd = 3.456;
             p.ordersCount = 999;
             p.takenPlatforms =
                 QStringList{QStringLiteral("self_hosted"), QStringLiteral("shopify"), QStringLiteral("amazon"),
                             QStringLiteral("etsy"),        QStringLiteral("ebay"),    QStringLiteral("aliexpress")};
         },
         State::Free, "35%", "ae-1", "$12.50", "← $3.46", "999 sold", "已被认领 6/6 平台", "XXXXXX"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RefProduct product = zd::test::catalogProduct(1);
        c.edit(product);
        auto card = shown(product);
        // Only a free product shows the claim button, and only the caller's own claim shows the
        // release button.
        EXPECT_EQ(CatalogProductCard::claimState(product), c.state);
        EXPECT_EQ(card->claimButton()->isVisibleTo(card.get()), c.state == State::Free);
        EXPECT_EQ(card->releaseButton()->isVisibleTo(card.get()), c.state == State::Mine);
        EXPECT_EQ(text(*card, "takenByOther"),
                  c.state == State::TakenByOther ? QStringLiteral("已被其他卖家认领") : QStringLiteral("(hidden)"));
        EXPECT_EQ(text(*card, "margin"), QString::fromUtf8(c.margin));
        EXPECT_EQ(text(*card, "title"), QString::fromUtf8(c.title));
        EXPECT_EQ(text(*card, "price"), QString::fromUtf8(c.price));
        EXPECT_EQ(text(*card, "cost"), QString::fromUtf8(c.cost));
        EXPECT_EQ(text(*card, "orders"), QString::fromUtf8(c.orders));
        EXPECT_EQ(text(*card, "summary"), QString::fromUtf8(c.summary));
        EXPECT_EQ(takenBadges(*card), QString::fromUtf8(c.badges));
    }
}

TEST_F(CatalogProductCardTest, ImportStatusTooltipsAndPicturePlaceholders)
{
    RefProduct product = zd::test::catalogProduct(1);
    product.claimedByCaller = true;
    product.takenPlatforms = QStringList{QStringLiteral("ebay")};
    auto card = shown(product);
    // A product the caller claimed but has not imported shows "Pending import". Setting importedAt
    // and calling setProduct switches the label in place to "Imported".
    EXPECT_EQ(text(*card, "importStatus"), QStringLiteral("Pending import"));
    product.importedAt = QStringLiteral("2024-05-01T10:00:00Z");
    card->setProduct(product);
    EXPECT_EQ(text(*card, "importStatus"), QStringLiteral("Imported"));
    // Badge tooltips differ for a platform that is taken and one that is not.
    EXPECT_EQ(card->findChild<QLabel *>(QStringLiteral("badge.ebay"))->toolTip(),
              QStringLiteral("已在 eBay 被认领 / Already claimed on eBay"));
    EXPECT_EQ(card->findChild<QLabel *>(QStringLiteral("badge.self_hosted"))->toolTip(),
              QStringLiteral("Self-hosted 可认领 / Available on Self-hosted"));

    // No address, an address that is no web address, a picture too large or no picture at
    // all: the photo placeholder.
    zd::test::FakeCatalog cloud{server};
    zd::test::FakeResponse notAPicture = zd::test::FakeResponse::text("<html>nope</html>");
    server.reply("GET", "/img/page.png", notAPicture);
    // 3000 × 3000 pixels, 9,000,000 in all, is over the 1,000,000-pixel limit the loader below is
    // given.
    const QString huge = cloud.servePicture(QStringLiteral("/img/huge.png"), QSize(3000, 3000), Qt::red);
    const QStringList addresses{QString(), QStringLiteral("javascript:alert(1)"), QStringLiteral("file:///etc/passwd"),
                                server.url(QStringLiteral("/img/page.png")), huge};
    zd::ThumbnailLoader::Options small;
    small.limits.maxPixels = 1000 * 1000;
    zd::ThumbnailLoader loader(small);
    for (const QString &address : addresses) {
        RefProduct p = zd::test::catalogProduct(2);
        if (!address.isEmpty())
            p.aeThumbnailUrl = address;
        CatalogProductCard placeholder(p, loader, succeeded, succeeded);
        // Marks the card as in view, which is what starts its picture load. Each address must end
        // in the placeholder phase.
        placeholder.setInView(true);
        zd::test::waitUntil([&] { return placeholder.thumbnail()->phase() == zd::ThumbnailView::Phase::Placeholder; });
    }
    // Only the two web addresses were fetched.
    EXPECT_EQ(server.requestCount(), 2);
}

} // namespace
