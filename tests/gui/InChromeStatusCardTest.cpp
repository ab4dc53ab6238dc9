#include "GuiTestSupport.h"

#include "bridge/BridgeFiles.h"
#include "gui/status/InChromeStatusCard.h"
#include "gui/status/StatusView.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPushButton>

using zd::InChromeStatusCard;
using Color = zd::Style::Color;
using zd::test::bridgeHealth;
using zd::test::FakeResponse;
using zd::test::kBridgeToken;
using namespace std::chrono_literals;

namespace {

class InChromeStatusCardTest : public zd::test::GuiTest {
protected:
    InChromeStatusCardTest()
    {
        zd::BridgeFiles::ensureFolder();
        zd::test::writeFile(zd::BridgeFiles::tokenFile(), kBridgeToken.toUtf8());
    }

    // Shows a card over the shared fixture client and waits for the poll it starts.
    std::unique_ptr<InChromeStatusCard> shownCard(InChromeStatusCard::Options options = {})
    {
        QSignalSpy polled(&bridge, &zd::InChromeClient::changed);
        auto card = std::make_unique<InChromeStatusCard>(bridge, options);
        card->resize(640, 160);
        card->show();
        zd::test::waitUntil([&] { return polled.count() > 0; });
        return card;
    }

    QPushButton *copyButton(const InChromeStatusCard &card) { return card.findChild<QPushButton *>(); }
};

TEST(InChromeStatusCardText, DurationsRoundDown)
{
    const std::pair<qint64, const char *> cases[] = {
        {0, "0s"},        {42000, "42s"},     {59999, "59s"},     {60000, "1m"},  {90000, "1m"},
        {3599999, "59m"}, {3600000, "1h 0m"}, {7530000, "2h 5m"}, {-1500, "-1s"}, {90061000, "25h 1m"}};
    for (const auto &[ms, text] : cases)
        EXPECT_EQ(InChromeStatusCard::formatDuration(ms), QString::fromUtf8(text)) << ms;
}

TEST(InChromeStatusCardText, LongTokensAreMaskedInTheMiddle)
{
    EXPECT_EQ(InChromeStatusCard::maskedToken("abcdefghijkl"), "abcdefghijkl");
    EXPECT_EQ(InChromeStatusCard::maskedToken("abcdefghijklm"), "abcdef…jklm");
    EXPECT_EQ(InChromeStatusCard::maskedToken(kBridgeToken), "012345…cdef");
    // Characters, not code units: twelve emoji flags stay whole.
    const QString flags = QString("🇨🇳").repeated(12);
    EXPECT_EQ(InChromeStatusCard::maskedToken(flags), flags);
}

TEST_F(InChromeStatusCardTest, EachStateShowsItsColourLineAndRows)
{
    const struct {
        const char *name;
        FakeResponse reply;
        Color color;
        QString line;
        bool version;
        bool tokenRow;
    } cases[] = {
        {"connected for 90 s", FakeResponse::json(bridgeHealth(true, 90000)), Color::Green, "Extension connected · 1m",
         true, false},
        {"connected, no age", FakeResponse::json(bridgeHealth(true)), Color::Green, "Extension connected", true, false},
        {"server without extension", FakeResponse::json(bridgeHealth(false)), Color::Orange,
         "Daemon running · open the extension popup and paste the token", true, true},
        {"no server", FakeResponse::json("{}", 404), Color::Red,
         "Daemon not running — install & start zadodeduv-in-chrome", false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        server.reply("GET", "/health", c.reply);
        auto card = shownCard();
        EXPECT_EQ(card->indicatorColor(), c.color);
        EXPECT_EQ(card->statusLine(), c.line);
        const QStringList texts = zd::test::visibleTexts(card.get());
        EXPECT_TRUE(texts.contains("Zadodeduv in Chrome"));
        EXPECT_TRUE(texts.contains(c.line));
        EXPECT_EQ(texts.contains("v0.1.0"), c.version);
        EXPECT_EQ(texts.contains("012345…cdef"), c.tokenRow);
        EXPECT_EQ(copyButton(*card)->isVisibleTo(card.get()), c.tokenRow);
        EXPECT_FALSE(texts.contains("zadodeduv-in-chrome 守护进程未运行"));
    }
}

// The card agrees with the chat's banner: no answer yet from the program's own server while it
// starts is a grey "starting", and the first poll after its start tells the truth.
TEST_F(InChromeStatusCardTest, WhileTheServerStartsNoAnswerIsNoFailure)
{
    bridge.serverStarting();
    auto card = shownCard(); // 404: nobody answers like a bridge yet
    EXPECT_EQ(card->indicatorColor(), Color::Gray);
    EXPECT_EQ(card->statusLine(), "Daemon starting…");
    EXPECT_TRUE(zd::test::visibleTexts(card.get()).contains("Daemon starting…"));

    bridge.serverStarted();
    zd::test::waitUntil([&] { return !bridge.isServerStarting(); });
    QCoreApplication::processEvents();
    EXPECT_EQ(card->indicatorColor(), Color::Red);
    EXPECT_EQ(card->statusLine(), "Daemon not running — install & start zadodeduv-in-chrome");
}

TEST_F(InChromeStatusCardTest, TheLastErrorShowsInRedWhateverTheStatusLine)
{
    // A redirect loop: a transport failure that the client records.
    server.reply("GET", "/health", FakeResponse::redirect(server.url("/health").toUtf8()));
    auto card = shownCard();
    EXPECT_EQ(card->indicatorColor(), Color::Red);
    EXPECT_TRUE(zd::test::visibleTexts(card.get()).contains("zadodeduv-in-chrome 守护进程未运行"));

    // The next poll finds the server without an extension: the error is cleared.
    server.reply("GET", "/health", FakeResponse::json(bridgeHealth(false)));
    card->hide();
    card->show();
    zd::test::waitUntil([&] { return bridge.health().has_value(); });
    QCoreApplication::processEvents();
    EXPECT_FALSE(zd::test::visibleTexts(card.get()).contains("zadodeduv-in-chrome 守护进程未运行"));
}

TEST_F(InChromeStatusCardTest, CopyPutsTheWholeTokenOnTheClipboardForAWhile)
{
    server.reply("GET", "/health", FakeResponse::json(bridgeHealth(false)));
    constexpr auto copiedFor = 6000ms;
    auto card = shownCard({5.0, copiedFor});
    QPushButton *copy = copyButton(*card);
    EXPECT_EQ(copy->text(), "Copy token");

    QElapsedTimer sinceFirst;
    QTest::mouseClick(copy, Qt::LeftButton);
    sinceFirst.start();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), kBridgeToken);
    EXPECT_TRUE(card->copied());
    EXPECT_EQ(copy->text(), "Copied");
    // A second press half-way does not hold the label: it returns after the first press's
    // wait, well before the second press's would end (the halves leave room for a slow machine).
    QTest::qWait(3000);
    ASSERT_TRUE(card->copied());
    QTest::mouseClick(copy, Qt::LeftButton);
    const qint64 secondPress = sinceFirst.elapsed();
    zd::test::waitUntil([&] { return !card->copied(); });
    EXPECT_LT(sinceFirst.elapsed(), secondPress + std::chrono::milliseconds(copiedFor).count());
    EXPECT_EQ(copy->text(), "Copy token");
}

TEST_F(InChromeStatusCardTest, ThePollRunsWhileTheCardIsOnScreen)
{
    server.reply("GET", "/health", FakeResponse::json(bridgeHealth(true)));
    // The loop started at launch stops when the card first goes away.
    bridge.start(3600);
    zd::test::waitUntil([&] { return server.requestCount() == 1; });

    auto card = shownCard({0.05, 1500ms});
    EXPECT_TRUE(bridge.isPolling());
    zd::test::waitUntil([&] { return server.requestCount() >= 5; }); // every 50 ms

    card->hide();
    EXPECT_FALSE(bridge.isPolling());
    // Nothing new starts: at most the one poll already on its way arrives.
    const int atHide = server.requestCount();
    const QString lastSeen = bridge.lastHealthDiagnostic();
    QTest::qWait(300);
    const int stopped = server.requestCount();
    EXPECT_LE(stopped, atHide + 1);
    EXPECT_EQ(bridge.lastHealthDiagnostic(), lastSeen); // kept

    // Shown again: a poll at once.
    card->show();
    EXPECT_TRUE(bridge.isPolling());
    zd::test::waitUntil([&] { return server.requestCount() > stopped; });

    // A screen that goes away takes the card with it: the poll stops too.
    card.reset();
    EXPECT_FALSE(bridge.isPolling());
}

TEST_F(InChromeStatusCardTest, TheStatusScreenHoldsTheCardAboveTheCounts)
{
    server.reply("GET", "/health", FakeResponse::json(bridgeHealth(false)));
    zd::StatusView view(env());
    QSignalSpy loaded(&view, &zd::StatusView::loadFinished);
    view.resize(900, 700);
    view.show();
    zd::test::waitUntil([&] { return loaded.count() == 1; }); // the store outlives the load
    auto *card = view.findChild<InChromeStatusCard *>();
    ASSERT_TRUE(card);
    zd::test::waitUntil([&] { return bridge.health().has_value(); });
    QCoreApplication::processEvents();
    EXPECT_TRUE(bridge.isPolling());
    const QGroupBox *products = view.findChild<QGroupBox *>();
    ASSERT_TRUE(products);
    EXPECT_LT(card->mapTo(&view, QPoint()).y(), products->mapTo(&view, QPoint()).y());
    EXPECT_TRUE(
        zd::test::visibleTexts(&view).contains("Daemon running · open the extension popup and paste the token"));
}

} // namespace
