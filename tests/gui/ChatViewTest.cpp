/*
 * Tests the chat screen built over ChatScreenParts, a real chat controller whose model is a
 * scripted server. It covers the bridge banner, welcome suggestions, conversation sidebar, to-do
 * panel, message list scrolling, the text field's keys, paste and placeholder, the input bar's
 * send rule, attachments and streaming look, bubble links and votes, a screen rebuilt mid-turn,
 * refused sends, the file dialog's folder, and screenshots. open() may be called again after
 * view.reset(). A held turn waits in the gate tool until the test releases it.
 */
#include "ChatScreenSupport.h"
#include "GuiTestSupport.h"

#include "bridge/BridgeFiles.h"
#include "gui/chat/BridgeBanner.h"
#include "gui/chat/ChatInputBar.h"
#include "gui/chat/ChatView.h"
#include "gui/chat/ConversationSidebar.h"
#include "gui/chat/MessageBubble.h"
#include "gui/chat/MessageList.h"
#include "gui/chat/PastableTextField.h"
#include "gui/chat/TodoPanel.h"
#include "gui/chat/WelcomeView.h"
#include "gui/widgets/Icons.h"
#include "gui/widgets/Style.h"
#include "support/LoopbackSocket.h"

#include <QBuffer>
#include <QClipboard>
#include <QDropEvent>
#include <QFileDialog>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QJsonArray>
#include <QListWidget>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBrowser>
#include <QToolButton>

namespace zd {
namespace {

using test::FakeResponse;
using test::ModelAnswer;
using Vote = Telemetry::Vote;

constexpr int kWaitMs = 30000;

// Encodes `image` into bytes of the given format; an unsupported format leaves the bytes empty, as
// the TIFF assertion below checks.
QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// A plain one-colour image, 24 × 16 by default.
QImage picture(QColor color, QSize size = {24, 16})
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

// Renders an icon at 16 × 16, so two icons can be compared by their pixels.
QImage iconImage(const QIcon &icon)
{
    return icon.pixmap(QSize(16, 16)).toImage();
}

// A chat screen over a real chat controller whose model is a scripted server; a "gate" tool
// holds a turn until the test lets it through.
class ChatViewTest : public test::GuiTest {
protected:
    ChatViewTest()
    {
        // Writes a bridge token, and makes /health answer 404 so every screen starts with the
        // "daemon not running" banner.
        BridgeFiles::ensureFolder();
        test::writeFile(BridgeFiles::tokenFile(), test::kBridgeToken.toUtf8());
        server.reply("GET", "/health", FakeResponse::json("{}", 404));
    }

    ~ChatViewTest() override { view.reset(); }

    ChatView &open()
    {
        // Builds the screen over the fixture's environment plus the chat controller and the to-do
        // store.
        view = std::make_unique<ChatView>(parts.env(env()));
        view->resize(900, 640);
        view->show();
        QCoreApplication::processEvents();
        return *view;
    }

    ChatInputBar &bar() { return *view->inputBar(); }
    MessageList &list() { return *view->messages(); }

    void startHeldTurn(const QString &prompt = QStringLiteral("go")) { ASSERT_TRUE(parts.startHeldTurn(prompt)); }

    void pick(const QString &path)
    {
        // The bar reports each pick through fileApplied, also for files it ignores, so waiting for
        // one emission works for every path.
        QSignalSpy applied(&bar(), &ChatInputBar::fileApplied);
        bar().applyPickedFile(path);
        test::waitUntil([&] { return applied.count() == 1; });
    }

    void drop(const QList<QUrl> &urls)
    {
        QSignalSpy applied(&bar(), &ChatInputBar::dropApplied);
        auto *mime = new QMimeData;
        mime->setUrls(urls);
        // A drag-enter is sent first and must be accepted, as a real drop is preceded by one. The
        // test owns the mime data and deletes it after the drop has been applied.
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&bar(), &enter);
        EXPECT_TRUE(enter.isAccepted());
        QDropEvent event(QPointF(10, 10), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&bar(), &event);
        EXPECT_TRUE(event.isAccepted());
        test::waitUntil([&] { return applied.count() == 1; });
        delete mime;
    }

    QString file(const QString &name, const QByteArray &bytes)
    {
        const QString path = homeFile(name);
        test::writeFile(path, bytes);
        return path;
    }

    std::vector<QJsonObject> voteRecords()
    {
        // Flushes the telemetry log, then parses each non-empty line as one JSON record.
        telemetry.flush();
        std::vector<QJsonObject> out;
        for (const QByteArray &line : test::readFile(telemetry.logPath()).split('\n'))
            if (!line.isEmpty())
                out.push_back(QJsonDocument::fromJson(line).object());
        return out;
    }

    // Declared before the references below, which bind to its members and so need it built first.
    test::ChatScreenParts parts{home(), l10n, auth, models};
    ConversationStore &conversations = parts.conversations;
    Telemetry &telemetry = parts.telemetry;
    ProcessTracker &tracker = parts.tracker;
    TodoStore &todos = parts.todos;
    test::ScriptedModel &model = parts.model;
    test::Gate &gate = parts.gate;
    std::unique_ptr<ChatController> &chat = parts.chat;
    std::unique_ptr<ChatView> view;
};

TEST_F(ChatViewTest, BannerFollowsTheBridgeHealthAndRetryPollsAtOnce)
{
    open();
    BridgeBanner &banner = *view->banner();
    EXPECT_TRUE(banner.isVisibleTo(view.get()));
    EXPECT_EQ(banner.headline(), "Zadodeduv in Chrome daemon not running");
    // Before any poll the diagnostic says so.
    EXPECT_EQ(banner.diagnostic(), "never polled");

    const struct {
        const char *lang;
        FakeResponse reply;
        bool shown;
        QString headline;
        QString retry;
    } cases[] = {
        {"en", FakeResponse::json(test::bridgeHealth(false)), true, "Chrome extension not connected", "Retry"},
        {"zh", FakeResponse::json(test::bridgeHealth(false)), true, "Chrome 扩展未连接", "重试"},
        {"de", FakeResponse::json("{}", 404), true, "Zadodeduv in Chrome daemon not running", "Retry"},
        {"zh", FakeResponse::json("{}", 404), true, "Zadodeduv in Chrome 守护进程未运行", "重试"},
        {"en", FakeResponse::json(test::bridgeHealth(true)), false, QString(), QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.headline.toStdString() + " " + c.lang);
        l10n.setLang(QString::fromUtf8(c.lang));
        server.reply("GET", "/health", c.reply);
        QSignalSpy changed(&bridge, &InChromeClient::changed);
        // Retry starts a poll at once; waiting for the client's changed signal means its answer
        // has been taken in.
        QTest::mouseClick(banner.retryButton(), Qt::LeftButton);
        test::waitUntil([&] { return changed.count() > 0; });
        QCoreApplication::processEvents();
        EXPECT_EQ(banner.isVisibleTo(view.get()), c.shown);
        if (!c.shown)
            continue;
        EXPECT_EQ(banner.headline(), c.headline);
        EXPECT_EQ(banner.retryButton()->text(), c.retry);
        // The banner shows the client's own last diagnostic, which must not be empty after a
        // failed poll.
        EXPECT_EQ(banner.diagnostic(), bridge.lastHealthDiagnostic());
        EXPECT_FALSE(banner.diagnostic().isEmpty());
    }
}

// At start-up the first poll runs before the program's bridge server listens: the banner says
// the bridge is starting, in the interface language, until a poll after the start has answered.
TEST_F(ChatViewTest, BannerSaysStartingUntilAPollAfterTheServerStartedHasAnswered)
{
    // Marked as starting before the screen exists, as at program start-up.
    bridge.serverStarting();
    open();
    BridgeBanner &banner = *view->banner();
    test::await(bridge.refreshHealthAsync()); // nobody answers yet
    QCoreApplication::processEvents();
    for (const auto &[lang, headline] : {std::pair{"en", "Zadodeduv in Chrome is starting…"},
                                         std::pair{"zh", "Zadodeduv in Chrome 正在启动…"}}) {
        l10n.setLang(QString::fromUtf8(lang));
        EXPECT_TRUE(banner.isVisibleTo(view.get()));
        EXPECT_TRUE(banner.showsStarting());
        EXPECT_EQ(banner.headline(), QString::fromUtf8(headline));
        EXPECT_TRUE(banner.diagnostic().isEmpty()) << "a failure shown while starting";
        // While starting, no failure text and no retry button are shown.
        EXPECT_FALSE(banner.retryButton()->isVisibleTo(view.get()));
    }

    l10n.setLang(QStringLiteral("en"));
    server.reply("GET", "/health", FakeResponse::json(test::bridgeHealth(false)));
    // Once started, the next poll's answer replaces the starting message with the real state and
    // diagnostic.
    bridge.serverStarted();
    ASSERT_TRUE(test::waitUntil([&] { return !bridge.isServerStarting(); }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(banner.showsStarting());
    EXPECT_EQ(banner.headline(), "Chrome extension not connected");
    EXPECT_EQ(banner.diagnostic(), "ok (ext.connected=false)");
    EXPECT_TRUE(banner.retryButton()->isVisibleTo(view.get()));
}

TEST_F(ChatViewTest, WelcomeGivesWayToBubblesAndASuggestionOnlyFillsTheComposer)
{
    open();
    EXPECT_TRUE(view->showsWelcome());
    QStringList shown;
    for (QPushButton *b : view->welcome()->suggestionButtons())
        shown << b->text();
    EXPECT_EQ(shown, (QStringList{"How many products are in the catalog", "Check my eBay orders",
                                  "Check Amazon account health", "What's new", "What can you do"}));

    // A suggestion replaces any draft instead of appending to it.
    chat->setInput(QStringLiteral("draft"));
    QTest::mouseClick(view->welcome()->suggestionButtons()[1], Qt::LeftButton);
    EXPECT_EQ(chat->input(), "Check my eBay orders");
    QTest::mouseClick(view->welcome()->suggestionButtons()[3], Qt::LeftButton);
    EXPECT_EQ(chat->input(), "What's new");
    // The composer shows the controller's input, so filling one fills the other.
    EXPECT_EQ(bar().composer()->text(), "What's new");
    QCoreApplication::processEvents();
    EXPECT_TRUE(conversations.conversations().isEmpty());
    EXPECT_FALSE(chat->isStreaming());
    // A suggestion only fills the composer: no conversation, no turn and no model request.
    EXPECT_TRUE(model.requests().empty());

    l10n.setLang(QStringLiteral("zh"));
    shown.clear();
    for (QPushButton *b : view->welcome()->suggestionButtons())
        shown << b->text();
    EXPECT_EQ(shown, (QStringList{"1688 数据库里有多少产品", "查看 eBay 订单的物流状态", "查看 Amazon 账户健康",
                                  "更新内容是什么", "你能做什么"}));

    // An open conversation without messages still shows the welcome view; the first message
    // replaces it with a bubble.
    conversations.newConversation();
    EXPECT_TRUE(view->showsWelcome()) << "an open conversation without messages";
    const QString id = *conversations.addMessage(QStringLiteral("user"), QStringLiteral("hello"));
    EXPECT_FALSE(view->showsWelcome());
    QCoreApplication::processEvents();
    ASSERT_NE(list().bubble(id), nullptr);
    EXPECT_EQ(list().bubble(id)->document()->toPlainText(), "hello");
}

TEST_F(ChatViewTest, SidebarMakesSelectsAndDeletesConversations)
{
    open();
    ConversationSidebar &sidebar = *view->sidebar();
    EXPECT_EQ(sidebar.list()->count(), 0);
    EXPECT_EQ(sidebar.newChatButton()->text(), "New Chat");
    EXPECT_EQ(sidebar.width(), ConversationSidebar::kWidth);

    // New Chat creates and opens a conversation. The newest one is row 0, so the first
    // conversation moves to row 1.
    QTest::mouseClick(sidebar.newChatButton(), Qt::LeftButton);
    ASSERT_EQ(conversations.conversations().size(), 1);
    const QString first = conversations.conversations()[0].id;
    conversations.addMessage(QStringLiteral("user"), QStringLiteral("first question"));
    QTest::mouseClick(sidebar.newChatButton(), Qt::LeftButton);
    const QString second = *conversations.activeConversationId();
    ASSERT_EQ(sidebar.list()->count(), 2);
    const QStringList rowTexts = test::visibleTexts(sidebar.list()->itemWidget(sidebar.list()->item(0)));
    EXPECT_EQ(rowTexts, (QStringList{"New Chat", "0 messages"}));
    EXPECT_TRUE(view->showsWelcome());
    // The count with its plural, in each language.
    const auto countOf = [&](int row) {
        return test::visibleTexts(sidebar.list()->itemWidget(sidebar.list()->item(row))).last();
    };
    // English uses singular and plural ("1 message", "0 messages"); Chinese has one form.
    EXPECT_EQ(countOf(1), "1 message");
    l10n.setLang(QStringLiteral("zh"));
    EXPECT_EQ(countOf(0), "0 条消息");
    EXPECT_EQ(countOf(1), "1 条消息");
    l10n.setLang(QStringLiteral("en"));
    conversations.addMessage(QStringLiteral("user"), QStringLiteral("a question"));
    conversations.addMessage(QStringLiteral("assistant"), QStringLiteral("an answer"));
    QCoreApplication::processEvents();
    ASSERT_EQ(conversations.activeConversationId(), second);
    EXPECT_EQ(countOf(0), "2 messages");

    // Selecting row 1 opens the first conversation and shows its single message.
    QTest::mouseClick(sidebar.selectButton(1), Qt::LeftButton);
    EXPECT_EQ(conversations.activeConversationId(), first);
    EXPECT_FALSE(view->showsWelcome());
    EXPECT_EQ(list().messageCount(), 1);

    // Deleting a conversation that is not open leaves the open one on screen.
    QTest::mouseClick(sidebar.deleteButton(0), Qt::LeftButton);
    ASSERT_EQ(conversations.conversations().size(), 1);
    EXPECT_EQ(conversations.conversations()[0].id, first);
    EXPECT_NE(conversations.conversations()[0].id, second);
    EXPECT_EQ(conversations.activeConversationId(), first);
    EXPECT_EQ(list().messageCount(), 1);

    // Deleting the last conversation empties the list and brings back the welcome view.
    QTest::mouseClick(sidebar.deleteButton(0), Qt::LeftButton);
    EXPECT_TRUE(conversations.conversations().isEmpty());
    EXPECT_EQ(sidebar.list()->count(), 0);
    EXPECT_TRUE(view->showsWelcome());
}

TEST_F(ChatViewTest, TodoPanelShowsProgressAndASymbolPerStatus)
{
    const struct {
        const char *status;
        const char *symbol;
        Style::Color color;
    } symbols[] = {
        {"completed", "checkmark.circle.fill", Style::Color::Green},
        {"in_progress", "arrow.triangle.2.circlepath", Style::Color::Blue},
        {"pending", "circle", Style::Color::Secondary},
        {"Completed", "circle", Style::Color::Secondary},
        {"", "circle", Style::Color::Secondary},
    };
    // Status names are matched exactly: "Completed" with a capital and the empty string both get
    // the pending circle.
    for (const auto &s : symbols) {
        EXPECT_EQ(TodoPanel::symbolName(QString::fromUtf8(s.status)), s.symbol) << s.status;
        EXPECT_EQ(TodoPanel::symbolColor(QString::fromUtf8(s.status)), Style::color(s.color)) << s.status;
    }

    open();
    TodoPanel &panel = *view->todoPanel();
    EXPECT_FALSE(panel.isVisibleTo(view.get()));
    todos.update({{"1", "Count products", "completed"},
                  {"2", "Read the orders", "in_progress"},
                  {"3", "Write the answer", "pending"},
                  {"4", "Check twice", "Completed"}});
    EXPECT_TRUE(panel.isVisibleTo(view.get()));
    // Progress counts only exact "completed" rows: 1 of 4.
    EXPECT_EQ(panel.progress(), "1/4");
    EXPECT_TRUE(test::visibleTexts(&panel).contains(l10n.t(QStringLiteral("chat.task_progress"))));
    ASSERT_EQ(panel.rows().size(), 4);
    // Only the completed row is struck out; the capitalised "Completed" is not.
    const bool struck[] = {true, false, false, false};
    for (int i = 0; i < 4; ++i) {
        const QList<QLabel *> labels = panel.rows()[i]->findChildren<QLabel *>();
        const auto text = std::find_if(labels.begin(), labels.end(), [](QLabel *l) { return !l->text().isEmpty(); });
        ASSERT_NE(text, labels.end());
        EXPECT_EQ((*text)->font().strikeOut(), struck[i]) << (*text)->text().toStdString();
    }
    // An empty list hides the panel.
    todos.update({});
    EXPECT_FALSE(panel.isVisibleTo(view.get()));
}

TEST_F(ChatViewTest, ListScrollsToANewMessageNotToStreamedTextAndMakesOnlyNearbyBubbles)
{
    const QString longOne = conversations.newConversation();
    for (int i = 0; i < 300; ++i)
        conversations.addMessage(i % 2 ? QStringLiteral("assistant") : QStringLiteral("user"),
                                 QStringLiteral("message %1\nsecond line").arg(i));
    // 303 messages, the count the first conversation reaches after the three messages added below
    // (300 + 3). Switching to it is therefore a switch between conversations of equal length.
    const QString sameCount = conversations.newConversation();
    for (int i = 0; i < 303; ++i)
        conversations.addMessage(QStringLiteral("user"), QStringLiteral("other %1").arg(i));
    const QString shortOne = conversations.newConversation();
    for (int i = 0; i < 40; ++i)
        conversations.addMessage(QStringLiteral("user"), QStringLiteral("short %1").arg(i));
    conversations.setActiveConversationId(longOne);

    open();
    QScrollBar *bar = list().verticalScrollBar();
    EXPECT_EQ(bar->value(), 0) << "showing the screen does not scroll";
    // For 300 messages fewer than 60 bubbles are made: only those near the visible part.
    EXPECT_LT(list().bubbles().size(), 60);

    // True when the list is scrolled to its end and the last bubble ends exactly at the bottom
    // padding. QRect::bottom() is inclusive, hence the + 1.
    const auto lastAtBottom = [&] {
        QCoreApplication::processEvents();
        const QList<MessageBubble *> made = list().bubbles();
        return !made.isEmpty() && bar->value() == bar->maximum() &&
               made.last()->geometry().bottom() + 1 == list().viewport()->height() - MessageList::kPadding;
    };
    // A new message scrolls the list to its end.
    const QString added = *conversations.addMessage(QStringLiteral("assistant"), QString());
    EXPECT_TRUE(lastAtBottom());
    EXPECT_EQ(list().bubbles().last()->turnId(), added);

    // Streaming into the last message redraws its bubble only, and does not scroll.
    bar->setValue(bar->maximum() / 2);
    const int kept = bar->value();
    conversations.addMessage(QStringLiteral("user"), QStringLiteral("one more"));
    const QString streamed = *conversations.addMessage(QStringLiteral("assistant"), QString());
    // Restored by hand, because adding the two messages scrolled to the end again.
    bar->setValue(kept);
    QCoreApplication::processEvents();
    const QList<MessageBubble *> shown = list().bubbles();
    const auto places = [&] {
        QList<QRect> out;
        for (MessageBubble *b : list().bubbles())
            out << b->geometry();
        return out;
    };
    const QList<QRect> before = places();
    const int at = bar->value();
    // The streamed message is at the end, far below the middle in view. Its growth must not
    // scroll, remake or move the bubbles shown.
    conversations.updateMessage(longOne, streamed, QStringLiteral("a piece\nthat wraps\nover lines"));
    QCoreApplication::processEvents();
    EXPECT_EQ(bar->value(), at);
    EXPECT_EQ(list().bubbles(), shown);
    EXPECT_EQ(places(), before);

    // Another conversation with the same number of messages keeps the position; a different
    // number scrolls to its end.
    conversations.setActiveConversationId(sameCount);
    QCoreApplication::processEvents();
    EXPECT_EQ(list().messageCount(), 303);
    // (the first row shown keeps its place while the rows around it are measured)
    EXPECT_NEAR(bar->value(), kept, 100);
    EXPECT_LT(bar->value(), bar->maximum()) << "not scrolled to its end";
    conversations.setActiveConversationId(shortOne);
    // The short conversation has a different count, so it opens scrolled to its end.
    EXPECT_TRUE(lastAtBottom());
    EXPECT_EQ(list().messageCount(), 40);
}

TEST(PastableTextFieldTest, ReturnSubmitsShiftReturnBreaksTheLineAndCompositionNeverSubmits)
{
    PastableTextField field;
    int submitted = 0;
    field.onSubmit = [&] { ++submitted; };
    field.show();
    QTest::keyClick(&field, Qt::Key_Return);
    // Return submits even with nothing typed; the send rule is left to the handler.
    EXPECT_EQ(submitted, 1) << "an empty input submits too";
    QTest::keyClicks(&field, QStringLiteral("ab"));
    QTest::keyClick(&field, Qt::Key_Return);
    // Keypad Enter submits like Return; neither inserts text.
    QTest::keyClick(&field, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(submitted, 3);
    EXPECT_EQ(field.text(), "ab");
    // Shift+Return inserts a line break instead of submitting.
    QTest::keyClick(&field, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(&field, QStringLiteral("c"));
    EXPECT_EQ(field.text(), "ab\nc");
    EXPECT_EQ(submitted, 3);

    // While an input method is composing, Return belongs to the composition and submits nothing.
    QInputMethodEvent composing(QStringLiteral("ni"), {});
    QCoreApplication::sendEvent(&field, &composing);
    QTest::keyClick(&field, Qt::Key_Return);
    EXPECT_EQ(submitted, 3);
    // Once the composition is committed its text is in the field and Return submits again.
    QInputMethodEvent committed;
    committed.setCommitString(QStringLiteral("你"));
    QCoreApplication::sendEvent(&field, &committed);
    EXPECT_EQ(field.text(), "ab\nc你");
    QTest::keyClick(&field, Qt::Key_Return);
    EXPECT_EQ(submitted, 4);

    field.setText(QString());
    // Setting an empty text leaves the document empty, with no leftover block.
    EXPECT_TRUE(field.document()->isEmpty());
}

TEST(PastableTextFieldTest, CtrlVHandsOverPngElseTiffBytesUnchanged)
{
    const QByteArray png = encoded(picture(Qt::red), "PNG");
    const QByteArray tiff = encoded(picture(Qt::green), "TIFF");
    ASSERT_FALSE(tiff.isEmpty());
    // Each case puts some formats on the clipboard and gives the bytes handed to onPasteImage and
    // the text left in the field. PNG is taken before TIFF, and the bytes are handed over
    // unchanged. A PNG that does not decode is not replaced by the TIFF: the text is pasted
    // instead. Ctrl+Shift+V hands no image and, here, leaves the field empty.
    const struct {
        const char *name;
        std::vector<std::pair<QString, QByteArray>> formats;
        Qt::KeyboardModifiers modifiers;
        std::optional<QByteArray> handed;
        QString text;
    } cases[] = {
        {"png and tiff", {{"image/png", png}, {"image/tiff", tiff}}, Qt::ControlModifier, png, ""},
        {"tiff only", {{"image/tiff", tiff}}, Qt::ControlModifier, tiff, ""},
        {"text only", {{"text/plain", "pasted"}}, Qt::ControlModifier, std::nullopt, "pasted"},
        {"broken png, good tiff",
         {{"image/png", "not a png"}, {"image/tiff", tiff}, {"text/plain", "t"}},
         Qt::ControlModifier,
         std::nullopt,
         "t"},
        {"ctrl+shift+v",
         {{"image/png", png}, {"text/plain", "plain"}},
         Qt::ControlModifier | Qt::ShiftModifier,
         std::nullopt,
         ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PastableTextField field;
        std::optional<QByteArray> handed;
        QImage image;
        field.onPasteImage = [&](const QImage &i, const QByteArray &bytes) {
            image = i;
            handed = bytes;
        };
        auto *mime = new QMimeData;
        for (const auto &[type, bytes] : c.formats)
            mime->setData(type, bytes);
        QGuiApplication::clipboard()->setMimeData(mime);
        field.show();
        QTest::keyClick(&field, Qt::Key_V, c.modifiers);
        EXPECT_EQ(handed, c.handed);
        if (handed) {
            // When bytes are handed over, the decoded image comes with them.
            EXPECT_FALSE(image.isNull());
        }
        EXPECT_EQ(field.text(), c.text);
    }
}

TEST(PastableTextFieldTest, PlaceholderStandsAtItsOriginWhileTheTextIsEmpty)
{
    // The placeholder starts 11 pixels from the left and 7 from the top.
    EXPECT_EQ(PastableTextField::kPlaceholderOrigin, QPoint(11, 7));
    // Grabs the field and boxes every pixel differing from the bottom-right one, taken as the
    // background. An empty box means nothing is drawn.
    const auto ink = [](PastableTextField &field) {
        const QImage shot = field.grab().toImage();
        const QRgb background = shot.pixel(shot.width() - 1, shot.height() - 1);
        QRect box;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                if (shot.pixel(x, y) != background)
                    box |= QRect(x, y, 1, 1);
        return std::pair{shot, box};
    };
    PastableTextField field;
    field.resize(300, 64);
    field.setPlaceholder(QStringLiteral("Type a message..."));
    field.show();
    const auto [withPlaceholder, box] = ink(field);
    ASSERT_FALSE(box.isEmpty());
    // The ink may start up to 2 pixels right of the origin, as a glyph's left bearing allows, and
    // its top lies within one ascent below the origin.
    EXPECT_GE(box.left(), 11);
    EXPECT_LE(box.left(), 13);
    EXPECT_GE(box.top(), 7);
    EXPECT_LE(box.top(), 7 + field.fontMetrics().ascent());

    field.setPlaceholder(QStringLiteral("↩ Send to interrupt current task"));
    // A new placeholder is drawn at once, without any other event.
    EXPECT_NE(ink(field).first, withPlaceholder) << "a new placeholder is drawn at once";
    field.setPlaceholder(QString());
    EXPECT_TRUE(ink(field).second.isEmpty()) << "an empty placeholder draws nothing";

    // Typed text hides the placeholder: the field looks as it would without one.
    field.setPlaceholder(QStringLiteral("Type a message..."));
    QTest::keyClicks(&field, QStringLiteral("x"));
    PastableTextField plain;
    plain.resize(300, 64);
    plain.show();
    QTest::keyClicks(&plain, QStringLiteral("x"));
    // With text typed the field must look exactly like a field that never had a placeholder.
    EXPECT_EQ(ink(field).first, ink(plain).first);
}

TEST_F(ChatViewTest, SendIsEnabledByTextOrImageAndPicksGoByExtension)
{
    open();
    const QImage red = picture(Qt::red);
    // An empty or blank input disables Send, but a lone line break enables it. Any attachment
    // enables it, even with only a space typed.
    const struct {
        const char *input;
        bool image;
        bool enabled;
    } rules[] = {
        {"", false, false}, {" \t ", false, false}, {"\n", false, true}, {"x", false, true}, {" ", true, true},
    };
    for (const auto &r : rules) {
        chat->setInput(QString::fromUtf8(r.input));
        if (r.image)
            chat->setAttachment(red, encoded(red, "PNG"), QStringLiteral("a.png"));
        else
            chat->clearAttachment();
        EXPECT_EQ(bar().sendButton()->isEnabled(), r.enabled) << r.input << r.image;
    }
    chat->setInput(QString());
    chat->clearAttachment();
    // With nothing attached the chip is hidden.
    EXPECT_FALSE(bar().chip()->isVisibleTo(&bar()));

    const QByteArray png = encoded(red, "PNG");
    // The extension is matched without regard to case: "photo.PNG" is read as an image and named
    // on the chip.
    pick(file(QStringLiteral("photo.PNG"), png));
    EXPECT_TRUE(bar().chip()->isVisibleTo(&bar()));
    EXPECT_EQ(bar().chipLabel()->text(), "photo.PNG");
    EXPECT_EQ(chat->attachedImageData(), png);
    EXPECT_EQ(chat->attachedImage().size(), red.size());

    // Files that change nothing: an image extension without an image, a TIFF under ".tif" (read
    // as text, not UTF-8), Latin-1 text, a PDF, a file that is gone.
    const QString unchanged[] = {
        file(QStringLiteral("broken.png"), "not an image"),
        file(QStringLiteral("scan.tif"), encoded(red, "TIFF")),
        file(QStringLiteral("latin1.txt"), "caf\xe9 cr\xe8me"),
        file(QStringLiteral("doc.pdf"),
             "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n1 0 obj\n<<>>\nstream\n\x89\xff\x00\x01\nendstream"),
        homeFile(QStringLiteral("gone.txt")),
    };
    // Each of these files leaves the input and the attached image as they were.
    chat->setInput(QStringLiteral("keep"));
    for (const QString &path : unchanged) {
        pick(path);
        EXPECT_EQ(chat->input(), "keep") << path.toStdString();
        EXPECT_EQ(chat->attachedFileName(), QStringLiteral("photo.PNG")) << path.toStdString();
    }

    // A text file is fenced after the composer's text, cut at 10,000 graphemes; the image stays.
    QString text;
    // 25,000 pieces, each one grapheme: a thumbs-up with skin tone (4 UTF-16 units) when i is a
    // multiple of 7, else a CJK character for multiples of 5, else "a".
    for (int i = 0; i < 25000; ++i)
        text += i % 7 == 0 ? QStringLiteral("👍🏽") : i % 5 == 0 ? QStringLiteral("字") : QStringLiteral("a");
    pick(file(QStringLiteral("notes.txt"), text.toUtf8()));
    QString first;
    {
        int graphemes = 0;
        qsizetype at = 0;
        // Finds where the 10,000th grapheme ends by stepping 4 units over each thumbs-up and 1
        // over anything else.
        while (graphemes < 10000) {
            at += text.mid(at, 4).startsWith(QStringLiteral("👍🏽")) ? QStringLiteral("👍🏽").size() : 1;
            ++graphemes;
        }
        first = text.left(at);
    }
    // The file is appended after a blank line as "[File: name]" with a fenced block, and the
    // attached image stays.
    EXPECT_EQ(chat->input(), "keep\n\n[File: notes.txt]\n```\n" + first + "\n```");
    EXPECT_EQ(bar().composer()->text(), chat->input());
    EXPECT_EQ(chat->attachedFileName(), QStringLiteral("photo.PNG"));
}

TEST_F(ChatViewTest, PasteAndDropReplaceTheChipAndStreamingChangesTheBarsLook)
{
    open();
    const QByteArray first = encoded(picture(Qt::red), "PNG");
    pick(file(QStringLiteral("first.png"), first));
    EXPECT_EQ(bar().chipLabel()->text(), "first.png");

    // The render of the idle bar.
    EXPECT_TRUE(bar().attachButton()->isEnabled());
    EXPECT_FALSE(bar().stopButton()->isVisibleTo(&bar()));
    EXPECT_EQ(bar().composer()->placeholder(), "Type a message...");
    EXPECT_TRUE(bar().sendButton()->toolTip().isEmpty());
    EXPECT_EQ(iconImage(bar().sendButton()->icon()),
              iconImage(Icons::symbol(QStringLiteral("paperplane.fill"), Style::color(Style::Color::Blue))));

    conversations.newConversation();
    startHeldTurn();
    QCoreApplication::processEvents();
    // While a turn streams, attach is disabled, the stop button appears without text, and Send
    // becomes an orange "Interrupt & Send". The composer stays enabled.
    EXPECT_FALSE(bar().attachButton()->isEnabled());
    EXPECT_TRUE(bar().stopButton()->isVisibleTo(&bar()));
    EXPECT_EQ(bar().stopButton()->text(), QString());
    EXPECT_EQ(bar().stopButton()->toolTip(), "Stop");
    EXPECT_EQ(bar().composer()->placeholder(), "↩ Send to interrupt current task");
    EXPECT_EQ(bar().sendButton()->toolTip(), "Interrupt & Send");
    EXPECT_EQ(iconImage(bar().sendButton()->icon()),
              iconImage(Icons::symbol(QStringLiteral("bolt.fill"), Style::color(Style::Color::Orange))));
    EXPECT_TRUE(bar().composer()->isEnabled());

    // While streaming, paste and drop still attach, each replacing the chip.
    const QByteArray pasted = encoded(picture(Qt::blue), "PNG");
    auto *mime = new QMimeData;
    mime->setData(QStringLiteral("image/png"), pasted);
    QGuiApplication::clipboard()->setMimeData(mime);
    bar().composer()->setFocus();
    QTest::keyClick(bar().composer(), Qt::Key_V, Qt::ControlModifier);
    // A pasted image gets the chip name "clipboard.png" and replaces the picked file.
    EXPECT_EQ(bar().chipLabel()->text(), "clipboard.png");
    EXPECT_EQ(chat->attachedImageData(), pasted);

    const QByteArray dropped1 = encoded(picture(Qt::yellow), "PNG");
    const QByteArray dropped2 = encoded(picture(Qt::cyan, {8, 8}), "JPEG");
    drop({QUrl::fromLocalFile(file(QStringLiteral("readme.txt"), "just text"))});
    // A drop with only a text file attaches nothing while streaming.
    EXPECT_EQ(chat->attachedImageData(), pasted) << "a dropped text file changes nothing";
    drop({QUrl::fromLocalFile(file(QStringLiteral("a.png"), dropped1)),
          QUrl::fromLocalFile(file(QStringLiteral("readme.txt"), "just text")),
          QUrl::fromLocalFile(file(QStringLiteral("b.jpg"), dropped2))});
    // Of several dropped files the last image wins, the JPEG, kept as its own bytes, though the
    // chip reads "dropped-image.png".
    EXPECT_EQ(bar().chipLabel()->text(), "dropped-image.png");
    EXPECT_EQ(chat->attachedImageData(), dropped2);

    // Stop names the running tool, ends the turn and its process, keeps composer and chip.
    bool terminated = false;
    // Registers a running tool process; its callback records that Stop ended it.
    tracker.begin(QStringLiteral("run_command"), [&] { terminated = true; });
    QCoreApplication::processEvents();
    // The stop button names the running tool.
    EXPECT_EQ(bar().stopButton()->text(), "run_command");
    chat->setInput(QStringLiteral("next question"));
    QTest::mouseClick(bar().stopButton(), Qt::LeftButton);
    EXPECT_TRUE(terminated);
    EXPECT_FALSE(chat->isStreaming());
    EXPECT_FALSE(bar().stopButton()->isVisibleTo(&bar()));
    EXPECT_TRUE(bar().attachButton()->isEnabled());
    EXPECT_EQ(chat->input(), "next question");
    // Stop ends the turn and the process but keeps the typed text and the attachment.
    EXPECT_EQ(chat->attachedImageData(), dropped2);

    // The chip's close button removes the attachment altogether.
    QTest::mouseClick(bar().chipCloseButton(), Qt::LeftButton);
    EXPECT_FALSE(bar().chip()->isVisibleTo(&bar()));
    EXPECT_FALSE(chat->attachedImageData().has_value());
}

TEST_F(ChatViewTest, CtrlReturnSendsAndReturnSubmitsOnlyWhatTheSendRuleAllows)
{
    open();
    bar().composer()->setFocus();
    // Ctrl+Return and Return with nothing typed send nothing, so no conversation is created.
    QTest::keyClick(bar().composer(), Qt::Key_Return, Qt::ControlModifier);
    QTest::keyClick(bar().composer(), Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_TRUE(conversations.conversations().isEmpty()) << "nothing to send";

    // Two answers queued in order, one for each send below.
    model.answer(ModelAnswer::say(QStringLiteral("first answer")));
    model.answer(ModelAnswer::say(QStringLiteral("second answer")));
    QTest::keyClicks(bar().composer(), QStringLiteral("one"));
    QTest::keyClick(bar().composer(), Qt::Key_Return, Qt::ControlModifier);
    test::waitUntil([&] { return !chat->isStreaming() && chat->runningTurns() == 0 && !model.requests().empty(); });
    // A send empties the composer.
    EXPECT_TRUE(bar().composer()->text().isEmpty());
    QTest::keyClicks(bar().composer(), QStringLiteral("two"));
    QTest::keyClick(bar().composer(), Qt::Key_Return);
    test::waitUntil([&] { return !chat->isStreaming() && chat->runningTurns() == 0 && model.requests().size() == 2; });
    const auto &messages = conversations.activeConversation()->messages;
    // User, answer, user, answer: four messages in one conversation.
    ASSERT_EQ(messages.size(), 4);
    EXPECT_EQ(messages[0].content, "one");
    EXPECT_EQ(messages[2].content, "two");
    QCoreApplication::processEvents();
    ASSERT_NE(list().bubble(messages[3].id), nullptr);
    EXPECT_EQ(list().bubble(messages[3].id)->document()->toPlainText(), "second answer");
}

// The character format of the text at `offset` of a bubble.
QTextCharFormat formatAt(const MessageBubble &bubble, int offset)
{
    QTextCursor cursor(bubble.document());
    // A cursor reports the format of the character before it, so the position is offset + 1 to
    // read the character at `offset`.
    cursor.setPosition(offset + 1);
    return cursor.charFormat();
}

TEST_F(ChatViewTest, BubblesShowTextLiterallyWithSafeLinksInTheirColours)
{
    const struct {
        const char *role;
        Style::Color link;
    } roles[] = {{"user", Style::Color::White}, {"assistant", Style::Color::Blue}};
    for (const auto &r : roles) {
        SCOPED_TRACE(r.role);
        const QString text = QStringLiteral("**see** https://example.com/a?b=1 and <b>x</b>");
        // The raw text is padded with whitespace that the bubble must trim.
        MessageBubble bubble(QString::fromUtf8(r.role), "\n  " + text + " \n\n", QStringLiteral("t1"), telemetry, l10n);
        EXPECT_EQ(bubble.document()->toPlainText(), text);
        const int at = static_cast<int>(text.indexOf(QStringLiteral("https")));
        const QTextCharFormat link = formatAt(bubble, at);
        EXPECT_TRUE(link.isAnchor());
        EXPECT_EQ(link.anchorHref(), "https://example.com/a?b=1");
        // A link is underlined in the role's colour: white in a user bubble, blue in an assistant
        // bubble.
        EXPECT_EQ(link.foreground().color(), Style::color(r.link));
        EXPECT_TRUE(link.fontUnderline());
        const QTextCharFormat plain = formatAt(bubble, 3);
        EXPECT_FALSE(plain.isAnchor());
        EXPECT_FALSE(plain.fontUnderline());
        // Offset 3 lies inside "**see**", which stays plain text: not a link, not underlined, not
        // bold.
        EXPECT_FALSE(plain.fontWeight() > QFont::Normal) << "Markdown is not read";
    }

    // Any text shows as it is: markup, a long text, right-to-left, a lone surrogate.
    const QString literal[] = {
        QStringLiteral("<img src=\"file:///etc/passwd\"><a href=\"javascript:alert(1)\">x</a> [a](file:///x)"),
        QString(QStringLiteral("数据 ")).repeated(20000),
        QStringLiteral("مرحبا بالعالم https://example.org"),
        QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b"),
    };
    for (const QString &text : literal) {
        MessageBubble bubble(QStringLiteral("assistant"), text, QStringLiteral("t"), telemetry, l10n);
        QString shown = bubble.document()->toPlainText();
        // The length always matches the trimmed text. The exact text is compared only without the
        // lone surrogate, which need not survive as the same character.
        EXPECT_EQ(shown.size(), text.trimmed().size());
        if (!text.contains(QChar(0xD800))) {
            EXPECT_EQ(shown, text.trimmed());
        }
        for (QTextBlock b = bubble.document()->begin(); b.isValid(); b = b.next())
            for (auto it = b.begin(); !it.atEnd(); ++it) {
                if (it.fragment().charFormat().isAnchor()) {
                    // Markup never turns into links: the only anchor allowed is the plain https
                    // address in the right-to-left text.
                    EXPECT_TRUE(it.fragment().charFormat().anchorHref().startsWith("https://example.org"));
                }
            }
    }

    // A blank answer shows the thinking text, which follows the language after retranslate().
    MessageBubble thinking(QStringLiteral("assistant"), QStringLiteral(" \n\t"), QStringLiteral("t"), telemetry, l10n);
    EXPECT_EQ(thinking.document()->toPlainText(), "Thinking...");
    l10n.setLang(QStringLiteral("zh"));
    thinking.retranslate();
    EXPECT_EQ(thinking.document()->toPlainText(), "思考中...");

    // A clicked link is handed on only when it may be opened.
    MessageBubble bubble(QStringLiteral("assistant"), QStringLiteral("x"), QStringLiteral("t"), telemetry, l10n);
    QSignalSpy activated(&bubble, &MessageBubble::linkActivated);
    // Only https and mailto links are passed on; the other two schemes are dropped.
    for (const char *url : {"https://a.example", "javascript:alert(1)", "file:///etc/passwd", "mailto:a@b.example"})
        emit bubble.textView()->anchorClicked(QUrl(QString::fromUtf8(url)));
    ASSERT_EQ(activated.count(), 2);
    EXPECT_EQ(activated[0][0].toUrl(), QUrl("https://a.example"));
    EXPECT_EQ(activated[1][0].toUrl(), QUrl("mailto:a@b.example"));
}

TEST_F(ChatViewTest, VotesAreRecordedTakenBackAndReadBackWhenABubbleIsMade)
{
    MessageBubble user(QStringLiteral("user"), QStringLiteral("q"), QStringLiteral("u1"), telemetry, l10n);
    MessageBubble blank(QStringLiteral("assistant"), QStringLiteral("a"), QStringLiteral(" \t"), telemetry, l10n);
    // A user message, or an answer whose turn id is blank, has no vote row.
    EXPECT_FALSE(user.hasVoteRow());
    EXPECT_FALSE(blank.hasVoteRow());

    const QString turn = QStringLiteral("9B1DEB4D-3B7D-4BAD-9BDD-2B0D7B3DCB6D");
    MessageBubble bubble(QStringLiteral("assistant"), QStringLiteral("answer"), turn, telemetry, l10n);
    ASSERT_TRUE(bubble.hasVoteRow());
    EXPECT_EQ(bubble.voteButton(Vote::Up)->toolTip(), "Helpful (logged locally)");
    EXPECT_EQ(bubble.voteButton(Vote::Down)->toolTip(), "Not helpful (logged locally)");
    // A selected vote shows the filled icon in its colour blended 0.7 toward the window colour.
    const auto looksSelected = [&](Vote vote, const char *symbol, Style::Color color) {
        return iconImage(bubble.voteButton(vote)->icon()) ==
               iconImage(
                   Icons::symbol(QString::fromUtf8(symbol),
                                 Style::blend(Style::color(color), bubble.palette().color(QPalette::Window), 0.7)));
    };

    // Up, then Down, then Down again. The repeated Down clears the vote, which is logged as "up"
    // with the note "cleared". Each press appends one record.
    const struct {
        Vote pressed;
        std::optional<Vote> shown;
        const char *recorded;
        std::optional<QString> note;
    } steps[] = {
        {Vote::Up, Vote::Up, "up", std::nullopt},
        {Vote::Down, Vote::Down, "down", std::nullopt},
        {Vote::Down, std::nullopt, "up", QStringLiteral("cleared")},
    };
    std::size_t records = 0;
    for (const auto &s : steps) {
        QTest::mouseClick(bubble.voteButton(s.pressed), Qt::LeftButton);
        EXPECT_EQ(bubble.vote(), s.shown);
        EXPECT_EQ(looksSelected(Vote::Up, "hand.thumbsup.fill", Style::Color::Green), s.shown == Vote::Up);
        EXPECT_EQ(looksSelected(Vote::Down, "hand.thumbsdown.fill", Style::Color::Red), s.shown == Vote::Down);
        const auto lines = voteRecords();
        ASSERT_EQ(lines.size(), ++records);
        EXPECT_EQ(lines.back()["kind"], "vote");
        EXPECT_EQ(lines.back()["turn_id"].toString(), turn);
        EXPECT_EQ(lines.back()["vote"], s.recorded);
        EXPECT_EQ(lines.back().contains("note"), s.note.has_value());
        if (s.note) {
            EXPECT_EQ(lines.back()["note"].toString(), *s.note);
        }
        // A bubble made now (the conversation opened again) shows what the log says.
        MessageBubble again(QStringLiteral("assistant"), QStringLiteral("answer"), turn, telemetry, l10n);
        again.showVote(telemetry.votesByTurnId());
        EXPECT_EQ(again.vote(), s.shown);
    }
}

TEST_F(ChatViewTest, ListShowsTheLoggedVoteOfEachAnswer)
{
    conversations.newConversation();
    conversations.addMessage(QStringLiteral("user"), QStringLiteral("q"));
    const QString up = *conversations.addMessage(QStringLiteral("assistant"), QStringLiteral("a1"));
    const QString cleared = *conversations.addMessage(QStringLiteral("assistant"), QStringLiteral("a2"));
    // Logged before the screen opens, so the list must read the votes back when it makes the
    // bubbles.
    telemetry.recordVote(up, Vote::Up);
    telemetry.recordVote(cleared, Vote::Down);
    telemetry.recordVote(cleared, Vote::Up, QStringLiteral("cleared"));
    telemetry.flush();
    open();
    ASSERT_NE(list().bubble(up), nullptr);
    ASSERT_NE(list().bubble(cleared), nullptr);
    EXPECT_EQ(list().bubble(up)->vote(), Vote::Up);
    // A vote followed by a "cleared" record shows no vote.
    EXPECT_EQ(list().bubble(cleared)->vote(), std::nullopt);
}

TEST_F(ChatViewTest, AScreenBuiltAgainMidTurnShowsTheTurnWithAWorkingStop)
{
    open();
    QTest::keyClicks(bar().composer(), QStringLiteral("go"));
    startHeldTurn(chat->input());
    QCoreApplication::processEvents();
    const QString answer = conversations.activeConversation()->messages.last().id;
    // Waits until the answer holds the streamed "partial", so the turn is surely waiting in the
    // gate tool.
    test::waitUntil([&] {
        return conversations.messageContent(conversations.activeConversation()->id, answer)
            .value_or(QString())
            .startsWith(QStringLiteral("partial"));
    });

    // The user leaves the chat and comes back while the turn waits in its tool.
    view.reset();
    chat->setInput(QStringLiteral("typed meanwhile"));
    open();
    EXPECT_TRUE(bar().stopButton()->isVisibleTo(&bar()));
    EXPECT_EQ(bar().sendButton()->toolTip(), "Interrupt & Send");
    // The rebuilt screen takes the streaming state and the typed input from the controller.
    EXPECT_EQ(bar().composer()->text(), "typed meanwhile");
    EXPECT_FALSE(view->showsWelcome());
    QCoreApplication::processEvents();
    ASSERT_NE(list().bubble(answer), nullptr);
    EXPECT_TRUE(list().bubble(answer)->document()->toPlainText().startsWith(QStringLiteral("partial")));

    // Stop works on the rebuilt screen; releasing the gate afterwards lets the stopped turn's
    // worker end.
    QTest::mouseClick(bar().stopButton(), Qt::LeftButton);
    EXPECT_FALSE(chat->isStreaming());
    EXPECT_FALSE(bar().stopButton()->isVisibleTo(&bar()));
    EXPECT_EQ(bar().composer()->placeholder(), "Type a message...");
    gate.release();
    test::waitUntil([&] { return chat->runningTurns() == 0; });
    EXPECT_EQ(conversations.activeConversation()->messages.size(), 2) << "no second turn was started";
}

// The first send of a fresh home refused (no API key; the built-in model without its server):
// the refusal opens a conversation and stands where the answer would have, in the interface
// language, and the typed text stays in the composer.
TEST_F(ChatViewTest, ARefusedFirstSendShowsWhyInANewConversation)
{
    // The runner looks for its server only in a folder that does not exist, so it reports a
    // missing binary.
    QFuture<void> checked = parts.runner.ensureRunning();
    ASSERT_TRUE(test::waitUntil([&] { return checked.isFinished(); }));
    ASSERT_EQ(parts.runner.status(), LocalLLMRunner::Status::missingBinary());
    const QString noServer = home() + QStringLiteral("/no-resources/llama-server");
    const struct {
        const char *provider;
        const char *lang;
        QString typed;
        QString refusal;
    } cases[] = {
        {"deepseek", "en", QStringLiteral("How many products are waiting?"),
         QStringLiteral("No API key configured. Add one in Settings.")},
        {"deepseek", "zh", QStringLiteral("有多少商品在等待？"), QStringLiteral("未配置 API 密钥，请在设置中添加。")},
        {"zadodeduv-cloud", "en", QStringLiteral("who are you"),
         QStringLiteral("The local model is not ready: No llama-server found. Zadodeduv looks for it at: ") + noServer +
             QStringLiteral(". Trying again will not help until llama-server is in place. To chat now, choose “Custom "
                            "LLM” in the model menu below and pick a provider you have an API key for (enter the key "
                            "in Settings), or place an executable llama-server at a path named above.")},
        {"zadodeduv-cloud", "zh", QStringLiteral("你是谁"),
         QStringLiteral("本地模型尚未就绪: 未找到 llama-server。Zadodeduv 在以下位置查找：") + noServer +
             QStringLiteral(". 在 llama-server 就位之前，重试无济于事。如需现在对话，请在下方的模型菜单中选择「自定义 "
                            "LLM」并选一个你有 API 密钥的服务商（在设置中填入密钥），或将可执行的 llama-server "
                            "放到上面列出的位置。")},
    };
    parts.providers << model.provider("zadodeduv-cloud");
    KeychainHelper::remove(QStringLiteral("llm_api_key"));
    open();
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.provider) + " in " + c.lang);
        // Every earlier conversation is deleted, so each case starts on the welcome view.
        for (const LocalConversation &earlier : QList(conversations.conversations()))
            conversations.deleteConversation(earlier.id);
        ASSERT_TRUE(view->showsWelcome());
        UserDefaults::standard().set(QStringLiteral("llm_provider"), QString::fromLatin1(c.provider));
        l10n.setLang(QString::fromLatin1(c.lang));
        chat->setInput(c.typed);
        QTest::keyClick(bar().composer(), Qt::Key_Return);
        // The send is queued, so one round of events runs it.
        QCoreApplication::processEvents(); // the send is queued

        ASSERT_EQ(conversations.conversations().size(), 1);
        const LocalConversation *opened = conversations.activeConversation();
        ASSERT_TRUE(opened);
        // The refusal is the only message: an assistant message, with the typed text not stored as
        // a user message.
        ASSERT_EQ(opened->messages.size(), 1);
        EXPECT_EQ(opened->messages[0].role, QStringLiteral("assistant"));
        EXPECT_EQ(opened->messages[0].content, c.refusal);
        EXPECT_FALSE(view->showsWelcome());
        QCoreApplication::processEvents();
        ASSERT_NE(list().bubble(opened->messages[0].id), nullptr);
        EXPECT_EQ(list().bubble(opened->messages[0].id)->document()->toPlainText(), c.refusal);
        // The typed text stays in the composer to be sent again.
        EXPECT_EQ(bar().composer()->text(), c.typed);
        EXPECT_FALSE(chat->isStreaming());
    }
    telemetry.flush();
    // A refused send writes no turn record.
    EXPECT_TRUE(test::readFile(telemetry.logPath()).isEmpty()) << "a refused send is no turn";
}

// The paperclip's file dialog opens in the home folder (not wherever the program was started),
// then in the folder of the last pick while that folder is there.
TEST_F(ChatViewTest, TheFileDialogStartsAtHomeThenWhereTheLastPickWas)
{
    open();
    const auto openDialog = [&]() -> QFileDialog * {
        // Deletes the previous dialog first, so exactly one dialog child is found after the click.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the dialog before
        QTest::mouseClick(bar().attachButton(), Qt::LeftButton);
        const QList<QFileDialog *> open = bar().findChildren<QFileDialog *>();
        return open.size() == 1 ? open.front() : nullptr;
    };
    QFileDialog *dialog = openDialog();
    ASSERT_TRUE(dialog);
    // The first dialog opens in the home folder.
    EXPECT_EQ(dialog->directory().absolutePath(), QDir(home()).absolutePath());
    dialog->reject();

    const QString notes = file(QStringLiteral("exports/notes.txt"), "hello");
    dialog = openDialog();
    ASSERT_TRUE(dialog);
    QSignalSpy applied(&bar(), &ChatInputBar::fileApplied);
    dialog->selectFile(notes);
    static_cast<QDialog *>(dialog)->accept(); // the dialog's own Open
    ASSERT_TRUE(test::waitUntil([&] { return applied.count() == 1; }));
    EXPECT_TRUE(chat->input().contains(QStringLiteral("[File: notes.txt]")));

    dialog = openDialog();
    ASSERT_TRUE(dialog);
    // After a pick the dialog opens in that file's folder.
    EXPECT_EQ(dialog->directory().absolutePath(), QFileInfo(notes).absolutePath());
    dialog->reject();

    // Once that folder is gone, the dialog falls back to the home folder.
    ASSERT_TRUE(QDir(homeFile(QStringLiteral("exports"))).removeRecursively());
    dialog = openDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->directory().absolutePath(), QDir(home()).absolutePath());
    dialog->reject();
}

// The pictures of the chat screen in docs/screenshots: written to $ZD_SCREENSHOT_DIR when set
// (docs/screenshots/take-screenshots.sh runs this under Xvfb), else only taken.
TEST_F(ChatViewTest, Screenshots)
{
    const QString folder = qEnvironmentVariable("ZD_SCREENSHOT_DIR");
    // Each shot runs pending events, grabs the screen and must not be empty; it is saved only when
    // a folder is given.
    const auto shoot = [&](const char *name) {
        QCoreApplication::processEvents();
        const QImage shot = view->grab().toImage();
        ASSERT_FALSE(shot.isNull());
        if (!folder.isEmpty()) {
            EXPECT_TRUE(shot.save(folder + QLatin1Char('/') + QString::fromUtf8(name) + QStringLiteral(".png")));
        }
    };
    // The chat as the program opens it, within its first second: its bridge server is starting.
    bridge.serverStarting();
    open();
    view->resize(1000, 700);
    ASSERT_TRUE(view->banner()->showsStarting());
    shoot("chat-banner-starting");
    view.reset();
    // A fresh guest home (its bridge up, no extension yet, no llama-server): the chip names the
    // built-in model of the guest's account, and the first send is refused with the ways on, in
    // each language.
    server.reply("GET", "/health", FakeResponse::json(test::bridgeHealth(false)));
    bridge.serverStarted();
    test::await(bridge.refreshHealthAsync());
    KeychainHelper::remove(QStringLiteral("llm_api_key"));
    UserDefaults::standard().remove(QStringLiteral("llm_provider"));
    // Writing the guest marker and reloading the user makes this a guest home, whose chip names
    // the account's built-in model.
    test::writeFile(AuthService::guestMarkerPath(), "");
    test::await(auth.loadUser());
    parts.providers << model.provider("zadodeduv-cloud");
    QFuture<void> checked = parts.runner.ensureRunning();
    ASSERT_TRUE(test::waitUntil([&] { return checked.isFinished(); }));
    open();
    view->resize(1000, 700);
    const struct {
        const char *lang;
        QString typed;
        const char *name;
    } refusals[] = {
        {"en", QStringLiteral("How many products are waiting for translation?"), "chat-refused-send-en"},
        {"zh", QStringLiteral("有多少商品在等待翻译？"), "chat-refused-send-zh"},
    };
    for (const auto &refusal : refusals) {
        l10n.setLang(QString::fromLatin1(refusal.lang));
        chat->setInput(refusal.typed);
        QTest::keyClick(bar().composer(), Qt::Key_Return);
        QCoreApplication::processEvents(); // the send is queued
        ASSERT_EQ(conversations.conversations().size(), 1);
        shoot(refusal.name);
        conversations.deleteConversation(conversations.activeConversation()->id);
    }
    view.reset();
    // A send to an own-key provider that cannot be reached: the error names the provider and
    // the host the request went to, in each language, at the program's default width.
    {
        // A socket bound but not listening keeps its port taken, so a connection to it is refused.
        const test::LoopbackSocket unused(test::LoopbackSocket::BoundOnly);
        ASSERT_TRUE(unused.isOpen());
        LLMProviderConfig unreachable = *findLLMProvider(QStringLiteral("deepseek"));
        unreachable.baseURL = QStringLiteral("http://127.0.0.1:%1/v1").arg(unused.port());
        const QList<LLMProviderConfig> kept = parts.providers;
        parts.providers = {unreachable};
        KeychainHelper::save(QStringLiteral("llm_api_key"), QStringLiteral("sk-test"));
        UserDefaults::standard().set(QStringLiteral("llm_provider"), QStringLiteral("deepseek"));
        open();
        view->resize(1200, 700);
        const struct {
            const char *lang;
            QString typed;
            const char *name;
        } failures[] = {
            {"en", QStringLiteral("How many products are waiting for translation?"), "chat-unreachable-provider-en"},
            {"zh", QStringLiteral("有多少商品在等待翻译？"), "chat-unreachable-provider-zh"},
        };
        for (const auto &failure : failures) {
            l10n.setLang(QString::fromLatin1(failure.lang));
            // The expected error is built from the same translation keys: the error prefix, then
            // the unreachable-host text with the provider's name, the host asked for and the
            // refusal reason.
            const QString expected = l10n.t(QStringLiteral("chat.error")) + QStringLiteral(": ") +
                                     l10n.t(QStringLiteral("net.cant_reach"))
                                         .arg(QStringLiteral("DeepSeek"), providerHost(unreachable),
                                              l10n.t(QStringLiteral("net.refused")));
            chat->setInput(failure.typed);
            QTest::keyClick(bar().composer(), Qt::Key_Return);
            ASSERT_TRUE(test::waitUntil([&] {
                const LocalConversation *open = conversations.activeConversation();
                return open && !open->messages.isEmpty() && open->messages.last().content == expected &&
                       chat->runningTurns() == 0;
            })) << expected.toStdString();
            shoot(failure.name);
            conversations.deleteConversation(conversations.activeConversation()->id);
        }
        view.reset();
        // Restores the providers and the provider setting for the stages that follow.
        parts.providers = kept;
        UserDefaults::standard().remove(QStringLiteral("llm_provider"));
    }
    l10n.setLang(QStringLiteral("en"));
    chat->setInput(QString());
    KeychainHelper::save(QStringLiteral("llm_api_key"), QStringLiteral("sk-test"));
    UserDefaults::standard().set(QStringLiteral("llm_provider"), QStringLiteral("deepseek"));

    server.reply("GET", "/health", FakeResponse::json(test::bridgeHealth(true)));
    test::await(bridge.refreshHealthAsync());
    // A healthy reply hides the banner for the remaining shots.
    test::waitUntil([&] { return bridge.isExtensionConnected(); });

    conversations.newConversation();
    conversations.addMessage(QStringLiteral("user"), QStringLiteral("Which products are waiting for translation?"));
    const QString answer = *conversations.addMessage(
        QStringLiteral("assistant"),
        QStringLiteral("97 products are translated and 158 have their images checked, so 158 wait for translation.\n"
                       "The pipeline report is at https://example.com/reports/pipeline and the eBay file at "
                       "www.example.com/ebay.csv.\nI started the translation task for the first 50."));
    conversations.addMessage(QStringLiteral("user"), QStringLiteral("Thanks! Mail the summary to ops@example.com"));
    const QString second = *conversations.addMessage(QStringLiteral("assistant"),
                                                     QStringLiteral("Done: the summary went to ops@example.com."));
    // One answer voted up and one down, so both vote looks appear in the shot.
    telemetry.recordVote(answer, Vote::Up);
    telemetry.recordVote(second, Vote::Down);
    telemetry.flush();
    todos.update({{"1", "Count the products waiting for translation", "completed"},
                  {"2", "Start the translation task", "in_progress"},
                  {"3", "Mail the summary", "pending"}});
    open();
    view->resize(1000, 700);
    shoot("chat-conversation");

    todos.update({});
    // The held turn streams and waits; the running tool and the typed text fill the streaming bar.
    startHeldTurn(QStringLiteral("Publish the new listings to eBay"));
    tracker.begin(QStringLiteral("run_task_script"), [] {});
    chat->setInput(QStringLiteral("Also check the Amazon account"));
    shoot("chat-streaming");
    // Ends the held turn before the last stage.
    chat->stop();

    chat->setInput(QStringLiteral("What is wrong with this listing?"));
    QImage photo(480, 320, QImage::Format_RGB32);
    photo.fill(QColor(0xE8, 0xEE, 0xF4));
    {
        QPainter painter(&photo);
        painter.fillRect(QRect(40, 40, 160, 240), QColor(0x4A, 0x7B, 0xC8));
        painter.fillRect(QRect(240, 80, 200, 40), QColor(0xC8, 0x4A, 0x4A));
        painter.fillRect(QRect(240, 150, 140, 24), QColor(0x88, 0x88, 0x88));
    }
    pick(file(QStringLiteral("listing-photo.png"), encoded(photo, "PNG")));
    shoot("chat-attachment");
}

} // namespace
} // namespace zd
