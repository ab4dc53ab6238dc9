/*
 * Tests the loading of per-status row counts from the local store and the status screen that
 * displays them. A helper generates rows with a recursive SQL query. The counting tests check
 * descending order, the product total, a ten-entry limit per channel, tolerance of a missing
 * channel table, and that a failing product count skips every channel. The view tests show the
 * screen, wait for its loadFinished signal, then look up child widgets by object name and channel
 * boxes by key. Plain tests cover the status-to-color mapping and the conversion of a query row
 * into an entry.
 */
#include "GuiTestSupport.h"

#include "gui/status/StatusCounts.h"
#include "gui/status/StatusView.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

using zd::StatusEntry;
using zd::StatusView;
using Color = zd::Style::Color;

namespace {

// `count` rows of `table` with `status` (an SQL literal: 'x' or NULL).
void insert(zd::ZadodeduvDB &db, const char *table, const QString &status, int count)
{
    // The recursive CTE yields 1 through count and inserts one row per number. The status is
    // spliced in verbatim, so it must already be an SQL literal. The two-argument arg fills %2
    // with the table and %3 with the status.
    db.runSQL(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                             "INSERT INTO %2(status) SELECT %3 FROM n")
                  .arg(count)
                  .arg(QLatin1String(table), status));
}

// Thirteen product statuses (NULL among them), twelve eBay statuses, one Amazon status and no
// Etsy rows.
void fillFixture(zd::ZadodeduvDB &db)
{
    // The counts are all distinct, so the descending order is unambiguous: 13, 12, 11, 10 (NULL),
    // then stage_9 down to stage_2, then optimized with 1, giving thirteen statuses.
    insert(db, "products", QStringLiteral("'discovered'"), 13);
    insert(db, "products", QStringLiteral("'translated'"), 12);
    insert(db, "products", QStringLiteral("'failed'"), 11);
    insert(db, "products", QStringLiteral("NULL"), 10);
    for (int i = 2; i <= 9; ++i)
        insert(db, "products", QStringLiteral("'stage_%1'").arg(i), i);
    insert(db, "products", QStringLiteral("'optimized'"), 1);
    for (int i = 1; i <= 12; ++i)
        insert(db, "ebay_products", QStringLiteral("'e%1'").arg(i, 2, 10, QLatin1Char('0')), i);
    insert(db, "amazon_products", QStringLiteral("'pending'"), 2);
}

// Colors are dropped, so channel checks compare only labels and counts.
std::vector<std::pair<QString, qint64>> counts(const std::vector<StatusEntry> &entries)
{
    std::vector<std::pair<QString, qint64>> out;
    for (const StatusEntry &e : entries)
        out.emplace_back(e.label, e.count);
    return out;
}

class StatusCountsTest : public zd::test::TempHomeTest {
protected:
    zd::ZadodeduvDB db{homeFile(QStringLiteral("store.sqlite"))};
};

TEST_F(StatusCountsTest, EveryProductStatusWithTheTotalAndTheTopTenPerChannel)
{
    fillFixture(db);
    const zd::StatusCounts loaded = zd::loadStatusCounts(db);
    EXPECT_EQ(loaded.error, std::nullopt);

    ASSERT_EQ(loaded.products.size(), 13u);
    EXPECT_EQ(loaded.products[0], (StatusEntry{QStringLiteral("discovered"), 13, Color::Blue}));
    EXPECT_EQ(loaded.products[1], (StatusEntry{QStringLiteral("translated"), 12, Color::Indigo}));
    EXPECT_EQ(loaded.products[2], (StatusEntry{QStringLiteral("failed"), 11, Color::Red}));
    // A NULL status is shown as "(null)" with the secondary color.
    EXPECT_EQ(loaded.products[3], (StatusEntry{QStringLiteral("(null)"), 10, Color::Secondary}));
    EXPECT_EQ(loaded.products[12], (StatusEntry{QStringLiteral("optimized"), 1, Color::Secondary}));
    // That is 46 + 44 + 1 = 91 rows.
    EXPECT_EQ(loaded.totalProducts, 13 + 12 + 11 + 10 + (2 + 3 + 4 + 5 + 6 + 7 + 8 + 9) + 1);

    std::vector<std::pair<QString, qint64>> ebay;
    // Only the top ten of twelve survive: e12 down to e03, with e02 and e01 cut.
    for (int i = 12; i >= 3; --i)
        ebay.emplace_back(QStringLiteral("e%1").arg(i, 2, 10, QLatin1Char('0')), i);
    EXPECT_EQ(counts(loaded.channels.at(QStringLiteral("ebay"))), ebay);
    // A channel with no rows still has its key, mapped to an empty list.
    EXPECT_TRUE(loaded.channels.at(QStringLiteral("etsy")).empty());
    EXPECT_EQ(loaded.channels.at(QStringLiteral("amazon")),
              (std::vector<StatusEntry>{{QStringLiteral("pending"), 2, Color::Yellow}}));
}

TEST_F(StatusCountsTest, FailuresEndInTheResult)
{
    insert(db, "products", QStringLiteral("'translated'"), 2);
    insert(db, "ebay_products", QStringLiteral("'imported'"), 3);

    // A missing channel table: that channel is empty, the others count.
    db.runSQL(QStringLiteral("DROP TABLE etsy_products"));
    zd::StatusCounts loaded = zd::loadStatusCounts(db);
    EXPECT_EQ(loaded.error, std::nullopt);
    EXPECT_EQ(loaded.totalProducts, 2);
    EXPECT_TRUE(loaded.channels.at(QStringLiteral("etsy")).empty());
    EXPECT_EQ(counts(loaded.channels.at(QStringLiteral("ebay"))),
              (std::vector<std::pair<QString, qint64>>{{QStringLiteral("imported"), 3}}));

    // A products table that cannot be counted: the error, and no channel read.
    db.runSQL(QStringLiteral("ALTER TABLE products RENAME TO products_away"));
    loaded = zd::loadStatusCounts(db);
    ASSERT_TRUE(loaded.error);
    // The error is a localized prefix followed by the database's own message.
    EXPECT_TRUE(loaded.error->startsWith(QStringLiteral("本地数据库查询失败: "))) << loaded.error->toStdString();
    EXPECT_TRUE(loaded.error->contains(QStringLiteral("no such table: products")));
    EXPECT_TRUE(loaded.products.empty());
    EXPECT_EQ(loaded.totalProducts, 0);
    // After a failure the channel map itself is empty, not filled with empty lists.
    EXPECT_TRUE(loaded.channels.empty());
}

class StatusViewTest : public zd::test::GuiTest {
protected:
    // This forwards to the free helper, using the store the GUI reads.
    void insert(const char *table, const QString &status, int count) { ::insert(store(), table, status, count); }

    // Shows the screen and waits for its first load.
    std::unique_ptr<StatusView> loadedView()
    {
        auto view = std::make_unique<StatusView>(env());
        // The spy is attached before show so the first load's signal cannot be missed.
        QSignalSpy finished(view.get(), &StatusView::loadFinished);
        view->resize(900, 700);
        view->show();
        zd::test::waitUntil([&] { return finished.count() == 1; });
        QCoreApplication::processEvents(); // widgets added to the shown screen appear
        return view;
    }

    // Channel boxes carry their channel key as the object name.
    static QGroupBox *channelBox(const StatusView &view, const char *key)
    {
        return view.findChild<QGroupBox *>(QString::fromLatin1(key));
    }
};

TEST_F(StatusViewTest, FixtureStoreShowsACardPerStatusAndTheChannelBoxes)
{
    fillFixture(store());
    auto view = loadedView();
    EXPECT_FALSE(view->isLoading());
    EXPECT_EQ(view->error(), std::nullopt);
    EXPECT_EQ(view->sourceStats(), zd::loadStatusCounts(store()).products);

    // One card per status, in order, and the total beside its caption.
    const QList<QWidget *> cards = view->findChildren<QWidget *>(QStringLiteral("statusCard"));
    ASSERT_EQ(cards.size(), 13);
    EXPECT_EQ(cards[0]->findChild<QLabel *>(QStringLiteral("count"))->text(), QStringLiteral("13"));
    EXPECT_EQ(cards[3]->findChild<QLabel *>(QStringLiteral("label"))->toolTip(), QStringLiteral("(null)"));
    // With the fixture this label reads 91.
    EXPECT_EQ(view->findChild<QLabel *>(QStringLiteral("total"))->text(), QString::number(view->totalProducts()));
    EXPECT_TRUE(zd::test::visibleTexts(view.get()).contains(QStringLiteral("total products")));

    // The boxes in their fixed order, titled with the channels' names, the empty one saying so.
    const QList<QGroupBox *> boxes = view->findChildren<QGroupBox *>();
    QStringList titles;
    for (const QGroupBox *box : boxes)
        titles << box->title();
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Sourcing Pipeline"), QStringLiteral("eBay"), QStringLiteral("Etsy"),
                                   QStringLiteral("Amazon")}));
    EXPECT_TRUE(zd::test::visibleTexts(channelBox(*view, "ebay")).contains(QStringLiteral("e12")));
    // e02 falls outside the top ten, so it is not shown.
    EXPECT_FALSE(zd::test::visibleTexts(channelBox(*view, "ebay")).contains(QStringLiteral("e02")));
    EXPECT_EQ(zd::test::visibleTexts(channelBox(*view, "etsy")), QStringList{QStringLiteral("No data")});
}

TEST_F(StatusViewTest, EmptyStoreShowsNoDataWithTheHint)
{
    // Touching store() creates the database, empty, before the screen loads.
    store();
    auto view = loadedView();
    EXPECT_TRUE(view->sourceStats().empty());
    EXPECT_EQ(view->totalProducts(), 0);
    const QStringList texts = zd::test::visibleTexts(view.get());
    EXPECT_TRUE(texts.contains(QStringLiteral("No data")));
    EXPECT_TRUE(texts.contains(l10n.t(QStringLiteral("status.empty_hint"))));
    EXPECT_FALSE(texts.contains(QStringLiteral("Loading...")));
}

TEST_F(StatusViewTest, FirstDrawingShowsLoading)
{
    // Before any load completes, the screen reports loading and says so.
    StatusView view(env());
    EXPECT_TRUE(view.isLoading());
    EXPECT_TRUE(zd::test::visibleTexts(&view).contains(QStringLiteral("Loading...")));
}

TEST_F(StatusViewTest, FailingProductQueryShowsTheErrorAndSkipsTheChannels)
{
    insert("ebay_products", QStringLiteral("'pending'"), 3);
    // The products table is dropped while a channel table still has rows, to show the channels are
    // skipped.
    store().runSQL(QStringLiteral("DROP TABLE products"));
    auto view = loadedView();

    ASSERT_TRUE(view->error());
    EXPECT_TRUE(view->error()->startsWith(QStringLiteral("本地数据库查询失败: "))) << view->error()->toStdString();
    EXPECT_TRUE(view->error()->contains(QStringLiteral("no such table: products")));
    const auto *label = view->findChild<QLabel *>(QStringLiteral("error"));
    ASSERT_TRUE(label);
    EXPECT_TRUE(label->isVisibleTo(view.get()));
    // The error text is drawn in the style's red.
    EXPECT_EQ(label->palette().color(QPalette::WindowText), zd::Style::color(Color::Red));
    EXPECT_FALSE(view->isLoading());
    EXPECT_TRUE(view->platformStats().empty()); // not even the healthy eBay table was read
    for (const char *key : {"ebay", "etsy", "amazon"})
        EXPECT_EQ(zd::test::visibleTexts(channelBox(*view, key)), QStringList{QStringLiteral("No data")}) << key;
}

TEST_F(StatusViewTest, RefreshAfterAFailureClearsTheError)
{
    store().runSQL(QStringLiteral("ALTER TABLE products RENAME TO products_away"));
    auto view = loadedView();
    ASSERT_TRUE(view->error());

    store().runSQL(QStringLiteral("ALTER TABLE products_away RENAME TO products"));
    insert("products", QStringLiteral("'skipped'"), 4);
    QSignalSpy finished(view.get(), &StatusView::loadFinished);
    // The refresh button is the screen's only push button, so findChild reaches it.
    view->findChild<QPushButton *>()->click();
    zd::test::waitUntil([&] { return finished.count() == 1; });

    EXPECT_EQ(view->error(), std::nullopt);
    EXPECT_EQ(view->sourceStats(), (std::vector<StatusEntry>{{QStringLiteral("skipped"), 4, Color::Gray}}));
    // After success the error label is removed, not merely hidden.
    EXPECT_EQ(view->findChild<QLabel *>(QStringLiteral("error")), nullptr);
}

TEST_F(StatusViewTest, FailedRefreshKeepsTheEarlierCountsWithoutAMessage)
{
    insert("products", QStringLiteral("'translated'"), 2);
    insert("etsy_products", QStringLiteral("'listed'"), 1);
    auto view = loadedView();
    // The table is renamed only after the first load succeeded, so earlier counts exist.
    store().runSQL(QStringLiteral("ALTER TABLE products RENAME TO products_away"));

    QSignalSpy finished(view.get(), &StatusView::loadFinished);
    view->loadStatus();
    zd::test::waitUntil([&] { return finished.count() == 1; });

    EXPECT_TRUE(view->error()); // recorded, but not shown over the old cards
    EXPECT_EQ(view->findChild<QLabel *>(QStringLiteral("error")), nullptr);
    // The single card left is from the earlier successful load.
    EXPECT_EQ(view->findChildren<QWidget *>(QStringLiteral("statusCard")).size(), 1);
    EXPECT_EQ(view->totalProducts(), 2);
    EXPECT_EQ(view->platformStats().at(QStringLiteral("etsy")),
              (std::vector<StatusEntry>{{QStringLiteral("listed"), 1, Color::Green}}));
}

TEST_F(StatusViewTest, MissingChannelTableShowsNoDataWhileTheOthersLoad)
{
    insert("ebay_products", QStringLiteral("'imported'"), 2);
    insert("amazon_products", QStringLiteral("'ready'"), 5);
    store().runSQL(QStringLiteral("DROP TABLE etsy_products"));
    auto view = loadedView();

    EXPECT_EQ(view->error(), std::nullopt);
    EXPECT_EQ(counts(view->platformStats().at(QStringLiteral("ebay"))),
              (std::vector<std::pair<QString, qint64>>{{QStringLiteral("imported"), 2}}));
    EXPECT_TRUE(view->platformStats().at(QStringLiteral("etsy")).empty());
    EXPECT_EQ(view->platformStats().at(QStringLiteral("amazon")),
              (std::vector<StatusEntry>{{QStringLiteral("ready"), 5, Color::Green}}));
}

// Matching is exact and case-sensitive, so "Failed", a trailing space and the empty string all
// fall back to Secondary. Both image_checked and images_checked map to Purple.
TEST(StatusColorTest, ExactCaseSensitiveMatchesElseSecondary)
{
    const std::pair<const char *, Color> cases[] = {
        {"discovered", Color::Blue},
        {"detail_scraped", Color::Cyan},
        {"image_checked", Color::Purple},
        {"images_checked", Color::Purple},
        {"brand_verified", Color::Orange},
        {"translated", Color::Indigo},
        {"ae_enriched", Color::Green},
        {"active", Color::Green},
        {"listed", Color::Green},
        {"ready", Color::Green},
        {"skipped", Color::Gray},
        {"failed", Color::Red},
        {"pending", Color::Yellow},
        {"Failed", Color::Secondary},
        {"optimized", Color::Secondary},
        {"(null)", Color::Secondary},
        {"", Color::Secondary},
        {"discovered ", Color::Secondary},
    };
    for (const auto &[status, color] : cases)
        EXPECT_EQ(zd::statusColor(QString::fromLatin1(status)), color) << status;
}

TEST(StatusEntryTest, RowConversion)
{
    zd::Row row;
    // A NULL status becomes "(null)", and the non-numeric count "12x" becomes 0.
    row.set(QStringLiteral("status"), std::nullopt);
    row.set(QStringLiteral("cnt"), QStringLiteral("12x"));
    EXPECT_EQ(StatusEntry::fromRow(row), (StatusEntry{QStringLiteral("(null)"), 0, Color::Secondary}));
    row.set(QStringLiteral("status"), QStringLiteral("failed"));
    row.set(QStringLiteral("cnt"), QStringLiteral("7"));
    EXPECT_EQ(StatusEntry::fromRow(row), (StatusEntry{QStringLiteral("failed"), 7, Color::Red}));
}

} // namespace
