/*
 * Tests the conversation store. They cover its byte-exact encoding against a golden copy and an
 * independent Python reader, and loading of hand-written, damaged and non-regular files. They also
 * cover the side files a quit leaves when the main file is still unread, and the static helpers
 * that estimate tokens and build the history sent to a model. Fixture tests work in a temporary
 * home and open stores over its ".zadodeduv" folder; messages and conversations are built with
 * fixed UTC instants so encodings compare byte for byte. A store either reads its file when built
 * or, with Loading::Later, after startLoading, and the tests check that nothing is saved over the
 * file before its list has been merged in.
 */
#include "agent/ConversationStore.h"

#include "core/l10n/L10n.h"
#include "support/HeldFile.h"
#include "support/TempHome.h"
#include "support/TestPrinters.h"
#include "support/Wait.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace zd {
namespace {

using test::readFile;
using test::writeFile;

// Builds the instant in UTC so expected values never depend on the machine's time zone.
QDateTime at(qint64 msecsSinceEpoch)
{
    return QDateTime::fromMSecsSinceEpoch(msecsSinceEpoch, Qt::UTC);
}

// 2026-01-13T12:26:40.125Z, and 2001-01-01 (the reference date itself).
const QDateTime kTurnTime = at(1768307200125);
// 978307200000 ms is the instant the file's dates count seconds from, so it encodes as 0.
const QDateTime kReference = at(978307200000);

// Without an id, one is made from "M-" and the first eight characters of the content, e.g. "hello"
// gives "M-hello"; two messages with the same leading text share an id unless one is passed. Every
// message gets kTurnTime.
LocalMessage message(const QString &role, const QString &content, const QString &id = QString())
{
    return LocalMessage{id.isEmpty() ? QStringLiteral("M-") + content.left(8) : id, role, content, kTurnTime};
}

// Two conversations that exercise the encoder: quotes, a literal backslash followed by n, an
// emoji, a tab and a control character in title and content, and an empty conversation dated at
// the reference, the newer one first.
QList<LocalConversation> fixedConversations()
{
    return {
        LocalConversation{QStringLiteral("6F1C2D3E-0000-4000-8000-000000000002"),
                          QStringLiteral("上架 \"eBay\" 商品"),
                          {LocalMessage{QStringLiteral("A1"), QStringLiteral("user"),
                                        QStringLiteral("上架 \"eBay\" 商品\\n 😀\t\x01"), kTurnTime},
                           LocalMessage{QStringLiteral("A2"), QStringLiteral("assistant"),
                                        QStringLiteral("📋 list_tables...\n好的，已完成。"), at(1768307201000)}},
                          kTurnTime,
                          at(1768307201000)},
        LocalConversation{QStringLiteral("6F1C2D3E-0000-4000-8000-000000000001"),
                          QStringLiteral("New Chat"),
                          {},
                          kReference,
                          kReference},
    };
}

class ConversationStoreTest : public test::TempHomeTest {
protected:
    ConversationStoreTest() : l10n(QStringLiteral(":/i18n")) {}

    // The store's folder in the temporary home; file() is the list inside it that the store reads
    // and writes.
    QString folder() const { return homeFile(QStringLiteral(".zadodeduv")); }
    QString file() const { return folder() + QStringLiteral("/conversations.json"); }
    // Each call builds a new store over the same folder, so dropping one and opening again reloads
    // from disk.
    std::unique_ptr<ConversationStore> open() { return std::make_unique<ConversationStore>(folder(), l10n); }
    // Files the store moved away from conversations.json because they could not be read; the part
    // after "unreadable-" varies, hence the wildcard.
    QStringList asideFiles() const
    {
        return QDir(folder()).entryList({QStringLiteral("conversations.json.unreadable-*")}, QDir::Files);
    }

    L10n l10n;
};

TEST_F(ConversationStoreTest, FileMatchesTheGoldenCopyAndPythonReadsItBack)
{
    const QByteArray encoded = ConversationStore::encode(fixedConversations());
    const QString golden = QStringLiteral(ZD_SOURCE_DIR "/tests/agent/golden/conversations.json");
    // With ZD_UPDATE_GOLDEN set the golden copy is rewritten from the current encoding, so the
    // comparison below only guards against changes when the variable is unset.
    if (qEnvironmentVariableIsSet("ZD_UPDATE_GOLDEN"))
        writeFile(golden, encoded);
    EXPECT_EQ(encoded, readFile(golden)) << "ZD_UPDATE_GOLDEN=1 rewrites it after a deliberate change";

    // An outside reader sees the keys in this order, the texts and dates since 2001.
    QProcess python;
    // For each conversation the script prints its keys in file order, the title, both dates turned
    // back into ISO text from seconds after the reference, and the same for each message;
    // ensure_ascii=False keeps the non-ASCII text as written.
    python.start(QStringLiteral("python3"), {QStringLiteral("-c"), QStringLiteral(R"(
import datetime, json, sys
ref = datetime.datetime(2001, 1, 1, tzinfo=datetime.timezone.utc)
iso = lambda s: (ref + datetime.timedelta(seconds=s)).isoformat(timespec='milliseconds')
out = []
for c in json.load(open(sys.argv[1], encoding='utf-8')):
    out.append([list(c), c['title'], iso(c['createdAt']), iso(c['updatedAt']),
                [[list(m), m['content'], iso(m['timestamp'])] for m in c['messages']]])
print(json.dumps(out, ensure_ascii=False))
)"),
                                             golden});
    // A bound on the child process, so a hung interpreter fails the test instead of stalling it.
    ASSERT_TRUE(python.waitForFinished(30000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    // Both sides are parsed as JSON, so Python's spacing does not matter, only the values and
    // their order.
    const QJsonDocument read = QJsonDocument::fromJson(python.readAllStandardOutput());
    const QJsonDocument expected = QJsonDocument::fromJson(QStringLiteral(R"([
        [["id","title","messages","createdAt","updatedAt"], "上架 \"eBay\" 商品",
         "2026-01-13T12:26:40.125+00:00", "2026-01-13T12:26:41.000+00:00",
         [[["id","role","content","timestamp"], "上架 \"eBay\" 商品\\n 😀\t\u0001", "2026-01-13T12:26:40.125+00:00"],
          [["id","role","content","timestamp"], "📋 list_tables...\n好的，已完成。", "2026-01-13T12:26:41.000+00:00"]]],
        [["id","title","messages","createdAt","updatedAt"], "New Chat",
         "2001-01-01T00:00:00.000+00:00", "2001-01-01T00:00:00.000+00:00", []]])")
                                                               .toUtf8());
    EXPECT_EQ(read, expected);

    // Decoding the encoding gives back the same list, instants down to the millisecond included.
    EXPECT_EQ(ConversationStore::decode(encoded), fixedConversations());
}

TEST_F(ConversationStoreTest, HandWrittenFileLoadsWithItsInstantsAndTheFirstConversationActive)
{
    // Pretty-printed, keys in another order, a whole-second date and a fractional one.
    writeFile(file(), R"([
      {"title": "Hi", "id": "C2", "updatedAt": 790000000.5, "createdAt": 790000000,
       "messages": [{"timestamp": -31.25, "content": "hello", "role": "user", "id": "M1"}]},
      {"id": "C1", "title": "Old", "messages": [], "createdAt": 0, "updatedAt": 0}
    ])");
    // The file's keys are in another order and spacing than the encoder writes; decoding must not
    // depend on either.
    auto store = open();

    ASSERT_EQ(store->conversations().size(), 2);
    const LocalConversation &first = store->conversations().first();
    // 790000000 s after the reference is 978307200000 + 790000000000 = 1768307200000 ms; the .5
    // adds 500 ms to updatedAt, and a timestamp of -31.25 s lands 31250 ms before the reference.
    EXPECT_EQ(first.createdAt, at(1768307200000));
    EXPECT_EQ(first.updatedAt, at(1768307200500));
    EXPECT_EQ(first.messages.first().timestamp, at(978307200000 - 31250));
    // A createdAt of 0 is the reference instant itself.
    EXPECT_EQ(store->conversations().last().createdAt, kReference);
    // After a load the first conversation in the file becomes the active one.
    EXPECT_EQ(store->activeConversationId(), QStringLiteral("C2"));

    // Deleting an id that matches none rewrites the file all the same (compact now).
    store->deleteConversation(QStringLiteral("nothing"));
    store->flush();
    // After flush the file holds exactly the store's encoding, so the pretty-printed input has
    // been replaced by the compact form.
    EXPECT_EQ(readFile(file()), ConversationStore::encode(store->conversations()));
    EXPECT_EQ(store->activeConversationId(), QStringLiteral("C2"));
}

TEST_F(ConversationStoreTest, ChangesReachTheFileWithPrivateModesAndReadBack)
{
    auto store = open();
    EXPECT_TRUE(store->conversations().isEmpty());
    // A fresh store over an empty folder has no conversations and no active id.
    EXPECT_FALSE(store->activeConversationId());
    QSignalSpy listChanged(store.get(), &ConversationStore::conversationsChanged);

    const QString id = store->newConversation();
    EXPECT_EQ(store->activeConversationId(), id);
    EXPECT_EQ(store->conversations().first().title, QStringLiteral("New Chat"));
    store->addMessage(QStringLiteral("user"), QStringLiteral("hello"));
    // addMessage gives back the new message's id when there is an active conversation; the empty
    // assistant message is the placeholder that streaming fills in.
    const QString answer = *store->addMessage(QStringLiteral("assistant"), QString());
    // One list change each for the new conversation and the two added messages.
    EXPECT_EQ(listChanged.count(), 3);

    // Streaming changes memory only, one message at a time.
    QSignalSpy messageChanged(store.get(), &ConversationStore::messageChanged);
    // updateMessage emits messageChanged with the conversation and message ids, and leaves
    // conversationsChanged untouched, as the unchanged count below shows.
    EXPECT_TRUE(store->updateMessage(id, answer, QStringLiteral("Hi there")));
    EXPECT_EQ(messageChanged.takeFirst(), (QVariantList{id, answer}));
    EXPECT_EQ(store->messageContent(id, answer), QStringLiteral("Hi there"));
    // An unknown message id or an unknown conversation id makes updateMessage return false without
    // touching anything.
    EXPECT_FALSE(store->updateMessage(id, QStringLiteral("no such message"), QStringLiteral("x")));
    EXPECT_FALSE(store->updateMessage(QStringLiteral("no such conversation"), answer, QStringLiteral("x")));
    EXPECT_EQ(listChanged.count(), 3);
    store->flush();
    // Flushing after a streamed update writes nothing new: streamed content stays in memory until
    // a save is asked for.
    EXPECT_FALSE(readFile(file()).contains("Hi there"));

    // saveAfterResponse is the save that carries the streamed content.
    store->saveAfterResponse();
    store->flush();
    // The list is written owner-only, and its folder is owner-only too.
    EXPECT_EQ(test::fileMode(file()), 0600u);
    EXPECT_EQ(test::fileMode(folder()), 0700u);
    const QList<LocalConversation> saved = store->conversations();
    store.reset();
    // A new store over the same folder reads back exactly what the old one held.
    EXPECT_EQ(open()->conversations(), saved);
}

TEST_F(ConversationStoreTest, TitleIsTheFirstFortyCharactersOfAFirstUserMessage)
{
    // Each case lists the messages added, in order, and the title the conversation ends with.
    const struct {
        QStringList roles;
        QStringList contents;
        QString title;
    } cases[] = {
        {{"user"}, {QString(41, u'a')}, QString(40, u'a')},
        {{"user"}, {QStringLiteral("line one\nline two")}, QStringLiteral("line one\nline two")},
        // Characters, not code units: the flag is one, as is "e" with its accent.
        {{"user"},
         {QStringLiteral("🇨🇳") + QString(38, u'x') + QStringLiteral("e\u0301tail")},
         QStringLiteral("🇨🇳") + QString(38, u'x') + QStringLiteral("e\u0301")},
        {{"assistant", "user"},
         {QStringLiteral("answer first"), QStringLiteral("question")},
         QStringLiteral("New Chat")},
        {{"user", "user"}, {QStringLiteral("first"), QStringLiteral("second")}, QStringLiteral("first")},
    };
    auto store = open();
    for (const auto &c : cases) {
        // Each case gets a new conversation, which becomes the active one, so its messages go
        // there.
        store->newConversation();
        for (qsizetype i = 0; i < c.roles.size(); ++i)
            store->addMessage(c.roles[i], c.contents[i]);
        // The flag plus 38 x's plus "e" with its accent makes 40 characters, so only "tail" is
        // cut. An assistant message first leaves "New Chat" even when a user message follows, and
        // a second user message never changes a title already set.
        EXPECT_EQ(store->activeConversation()->title, c.title) << c.contents.first().toStdString();
    }
}

TEST_F(ConversationStoreTest, DeleteHandsTheActiveRoleToTheNewest)
{
    auto store = open();
    const QString a = store->newConversation();
    const QString b = store->newConversation();
    const QString c = store->newConversation();
    QSignalSpy activeChanged(store.get(), &ConversationStore::activeConversationChanged);

    // a was made first, so it is the oldest of the three.
    store->setActiveConversationId(a);
    store->deleteConversation(b); // not the active one: a stays
    EXPECT_EQ(store->activeConversationId(), a);
    store->deleteConversation(a); // the active one: the newest left (c)
    // Each new conversation is the newest, so after a's removal the active role goes to c, made
    // last.
    EXPECT_EQ(store->activeConversationId(), c);
    store->deleteConversation(c);
    EXPECT_FALSE(store->activeConversationId());
    EXPECT_TRUE(store->conversations().isEmpty());
    // Three changes: choosing a, deleting a and deleting c; deleting b, which was not active,
    // emits none.
    EXPECT_EQ(activeChanged.count(), 3);

    // Without an active conversation nothing is added or updated.
    EXPECT_FALSE(store->addMessage(QStringLiteral("user"), QStringLiteral("lost")));
    store->updateLastMessage(QStringLiteral("x"));
    store->newConversation();
    // A conversation with no messages has no last message to update, so the call changes nothing.
    store->updateLastMessage(QStringLiteral("x")); // no message yet
    EXPECT_TRUE(store->activeConversation()->messages.isEmpty());
    store->flush();
    // Only the conversation made after the last delete reaches the file.
    EXPECT_EQ(ConversationStore::decode(readFile(file())).size(), 1);
}

TEST_F(ConversationStoreTest, UnreadableFileIsKeptAsideAndNeverOverwritten)
{
    // Not JSON, an object where a list is expected, a message without its timestamp, a text date,
    // a numeric id, and a date of 1e300 seconds.
    const QByteArray cases[] = {
        "not json at all",
        R"({"id":"C1"})",
        // One message without its timestamp spoils the whole file.
        R"([{"id":"C1","title":"t","createdAt":1,"updatedAt":1,"messages":[{"id":"M","role":"user","content":"c"}]}])",
        R"([{"id":"C1","title":"t","createdAt":"yesterday","updatedAt":1,"messages":[]}])",
        R"([{"id":7,"title":"t","createdAt":1,"updatedAt":1,"messages":[]}])",
        R"([{"id":"C1","title":"t","createdAt":1e300,"updatedAt":1,"messages":[]}])",
    };
    for (const QByteArray &bytes : cases) {
        // Each case starts from an empty folder, so exactly one aside file belongs to it.
        QDir(folder()).removeRecursively();
        writeFile(file(), bytes);
        auto store = open();
        EXPECT_TRUE(store->conversations().isEmpty()) << bytes.toStdString();
        EXPECT_FALSE(store->activeConversationId());
        const QStringList aside = asideFiles();
        ASSERT_EQ(aside.size(), 1) << bytes.toStdString();
        // The aside file keeps the unreadable bytes unchanged, and owner-only access.
        EXPECT_EQ(readFile(folder() + QLatin1Char('/') + aside.first()), bytes);
        EXPECT_EQ(test::fileMode(folder() + QLatin1Char('/') + aside.first()), 0600u);

        // A later save writes a new conversations.json and leaves the aside file where it was.
        store->newConversation();
        store->flush();
        EXPECT_EQ(ConversationStore::decode(readFile(file())).size(), 1);
        EXPECT_EQ(asideFiles(), aside);
    }
}

TEST_F(ConversationStoreTest, WhatIsMadeWhileTheFileIsReadStaysFirstAndNothingIsOverwritten)
{
    const QByteArray onDisk = ConversationStore::encode(fixedConversations());
    // Either the list arrives through the event loop, or the program quits first and
    // saveBeforeQuit must take in the read's result itself.
    for (const bool quitFirst : {false, true}) {
        SCOPED_TRACE(quitFirst ? "the program quits before the list is in" : "the list arrives");
        QDir(folder()).removeRecursively();
        // The store's read of this file stays unfinished until feed is called; isStillHeld tells
        // whether anything replaced the file meanwhile.
        test::HeldFile held(file());
        // Loading::Later postpones the read to startLoading, so the store takes a new conversation
        // and messages before its list is in.
        ConversationStore store(folder(), l10n, ConversationStore::Loading::Later);
        QSignalSpy loaded(&store, &ConversationStore::loaded);
        store.startLoading();

        // A send while the file is read: a new conversation, the question, the reply streaming.
        const QString id = store.newConversation();
        store.addMessage(QStringLiteral("user"), QStringLiteral("typed while loading"));
        const QString reply = *store.addMessage(QStringLiteral("assistant"), QString());
        store.updateMessage(id, reply, QStringLiteral("streamed"));
        EXPECT_FALSE(store.isLoaded());
        // No save may replace the file before its list is merged, or the conversations it holds
        // would be lost.
        EXPECT_TRUE(held.isStillHeld()) << "a save went ahead of the file's list";

        held.feed(onDisk);
        if (quitFirst) {
            // No event loop has run: the read's result waits to be taken in.
            store.saveBeforeQuit();
        } else {
            // Waiting lets the event loop deliver the read's result.
            ASSERT_TRUE(test::waitUntil([&] { return store.isLoaded(); }));
            store.flush();
        }
        EXPECT_EQ(loaded.count(), 1);
        // The conversation made during the load stays first and active, followed by the file's two
        // in their order.
        ASSERT_EQ(store.conversations().size(), 3);
        EXPECT_EQ(store.conversations().first().id, id);
        EXPECT_EQ(store.conversations().mid(1), fixedConversations());
        EXPECT_EQ(store.activeConversationId(), id);
        ASSERT_FALSE(held.isStillHeld()) << "nothing was saved";
        const QList<LocalConversation> saved = ConversationStore::decode(readFile(file()));
        EXPECT_EQ(saved, store.conversations());
        // Even the streamed reply, never saved on its own, reaches the file with the merged list.
        EXPECT_EQ(saved.first().messages.last().content, QStringLiteral("streamed"));
    }
}

TEST_F(ConversationStoreTest, TheQuitSavesTextStillStreaming)
{
    auto store = open();
    const QString id = store->newConversation();
    const QString reply = *store->addMessage(QStringLiteral("assistant"), QString());
    store->updateMessage(id, reply, QStringLiteral("half an answer"));
    // Unlike a flush after streaming, the quit's save includes text set by updateMessage.
    store->saveBeforeQuit(); // what the application's quit runs
    EXPECT_EQ(ConversationStore::decode(readFile(file())).first().messages.last().content,
              QStringLiteral("half an answer"));
}

TEST_F(ConversationStoreTest, AQuitThatCannotWaitForTheFileKeepsTheSessionAsideUntilTheFileIsRead)
{
    const QByteArray onDisk = ConversationStore::encode(fixedConversations());
    QList<LocalConversation> session;
    {
        test::HeldFile held(file());
        ConversationStore store(folder(), l10n, ConversationStore::Loading::Later);
        // Any wait will do: the file never comes while the store waits.
        store.setQuitLoadWait(std::chrono::milliseconds(50));
        store.startLoading();
        const QString id = store.newConversation();
        store.addMessage(QStringLiteral("user"), QStringLiteral("typed while loading"));
        const QString reply = *store.addMessage(QStringLiteral("assistant"), QString());
        store.updateMessage(id, reply, QStringLiteral("streamed"));
        session = store.conversations();

        store.saveBeforeQuit();
        // The quit must not write the session over a file it has not read.
        EXPECT_TRUE(held.isStillHeld()) << "the unread file was replaced by this session's list";
        // Instead the session goes to one side file, owner-only, whose decoding equals the session
        // list.
        const QStringList unsaved = ConversationStore::unsavedFiles(folder());
        ASSERT_EQ(unsaved.size(), 1);
        const QString side = folder() + QLatin1Char('/') + unsaved.first();
        EXPECT_EQ(ConversationStore::decode(readFile(side)), session);
        EXPECT_EQ(test::fileMode(side), 0600u);
        // The read still goes on (a process that quits ends it); should it end first, it takes
        // the side file in as the next start would.
        held.feed(onDisk);
    }

    // The side file's session comes before the file's conversations, and the file holds both
    // before any new store is opened.
    const QList<LocalConversation> both = session + fixedConversations();
    EXPECT_EQ(ConversationStore::decode(readFile(file())), both);
    auto store = open();
    EXPECT_EQ(store->conversations(), both);
    // Reopening keeps that order, makes the session's conversation active and leaves no side file
    // behind.
    EXPECT_EQ(store->activeConversationId(), session.first().id);
    EXPECT_EQ(ConversationStore::decode(readFile(file())), both);
    EXPECT_EQ(ConversationStore::unsavedFiles(folder()), QStringList());
}

TEST_F(ConversationStoreTest, SideFilesJoinTheFileNewestFirstAndADamagedOneIsSetAside)
{
    const auto conversation = [](const QString &id, const QString &title, qint64 created) {
        return LocalConversation{id, title, {message(QStringLiteral("user"), title)}, at(created), at(created)};
    };
    const LocalConversation older =
        conversation(QStringLiteral("S-OLDER"), QStringLiteral("older quit"), 1768307300000);
    const LocalConversation newer =
        conversation(QStringLiteral("S-NEWER"), QStringLiteral("newer quit"), 1768307400000);
    // Taken in once already (the file was written, the side file not yet removed): the file's stays.
    LocalConversation again = fixedConversations().first();
    again.title = QStringLiteral("a stale copy");
    // Cut-off JSON, so this side file cannot be decoded.
    const QByteArray damaged = "[{\"id\":\"S-CUT\",\"title\":\"cut off";

    struct Case {
        const char *name;
        std::optional<QByteArray> file; // nothing: there is none
        QList<LocalConversation> fromFile;
    };
    // The same side files are tried over a readable file, over no file at all, and over an
    // unreadable file.
    const Case cases[] = {
        {"a sound file", ConversationStore::encode(fixedConversations()), fixedConversations()},
        {"no file", std::nullopt, {}},
        {"an unreadable file, set aside itself", QByteArray("not json"), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(folder()).removeRecursively();
        if (c.file)
            writeFile(file(), *c.file);
        // The -42 file's conversation is expected ahead of the -41 file's, and the damaged -43 one
        // adds nothing.
        writeFile(folder() + QStringLiteral("/conversations.unsaved-20260113T122800Z-41.json"),
                  ConversationStore::encode({older, again}));
        writeFile(folder() + QStringLiteral("/conversations.unsaved-20260113T123000Z-42.json"),
                  ConversationStore::encode({newer}));
        const QString broken = QStringLiteral("conversations.unsaved-20260113T122900Z-43.json");
        writeFile(folder() + QLatin1Char('/') + broken, damaged);

        auto store = open();
        // When a side file and the main file hold the same id, only the main file's copy is kept,
        // so the stale copy appears only when no file was read.
        QList<LocalConversation> expected{newer, older};
        if (c.fromFile.isEmpty())
            expected << again; // no file holds that id
        expected += c.fromFile;
        EXPECT_EQ(store->conversations(), expected);
        EXPECT_EQ(ConversationStore::decode(readFile(file())), expected);
        // Every side file is gone afterwards, the damaged one renamed rather than left to be read
        // again.
        EXPECT_EQ(ConversationStore::unsavedFiles(folder()), QStringList());
        // The damaged side file is kept under a name no later read takes for a side file.
        const QStringList aside = QDir(folder()).entryList({broken + QStringLiteral(".unreadable-*")}, QDir::Files);
        ASSERT_EQ(aside.size(), 1);
        EXPECT_EQ(readFile(folder() + QLatin1Char('/') + aside.first()), damaged);
        // The main file is set aside only in the case where it could not be read.
        EXPECT_EQ(asideFiles().size(), c.file == QByteArray("not json") ? 1 : 0);
    }
}

// The file and the side files are read only as what the program writes. Whatever else stands
// at their names (a link, wherever it leads; a pipe nobody writes; a device that never ends; a
// file above the bound) is read not at all, or not past the bound, and set aside under a name no
// later read takes, while everything else loads; nothing a link names is changed.
TEST_F(ConversationStoreTest, WhatIsNoPlainFileOfTheProgramIsSetAsideAndWhatItNamesStaysAsItWas)
{
    const QString sound = homeFile(QStringLiteral("elsewhere.json"));
    const QString pipe = homeFile(QStringLiteral("pipe"));
    const LocalConversation kept{QStringLiteral("S-KEPT"),
                                 QStringLiteral("kept at a quit"),
                                 {message(QStringLiteral("user"), QStringLiteral("kept at a quit"))},
                                 at(1768307400000),
                                 at(1768307400000)};
    // A sound side file that must load in every case, whatever odd entry stands beside it.
    const QString keptSide = folder() + QStringLiteral("/conversations.unsaved-20260113T123000Z-42.json");
    enum class Kind { LinkToFile, LinkToPipe, LinkToZero, Pipe, Oversized, Folder };
    const struct {
        const char *name;
        Kind kind;
    } kinds[] = {
        {"a link to a sound file", Kind::LinkToFile}, {"a link to a pipe", Kind::LinkToPipe},
        {"a link to /dev/zero", Kind::LinkToZero},    {"a pipe", Kind::Pipe},
        {"a file above the bound", Kind::Oversized},  {"a folder", Kind::Folder},
    };
    // The odd entry stands either at conversations.json or at a side file's name.
    for (const bool atTheFile : {true, false}) {
        for (const auto &k : kinds) {
            // A folder of that name is no side file at all: only the file's place is tried.
            if (k.kind == Kind::Folder && !atTheFile)
                continue;
            SCOPED_TRACE(std::string(k.name) + (atTheFile ? " as conversations.json" : " as a side file"));
            QDir(folder()).removeRecursively();
            QFile::remove(sound);
            QFile::remove(pipe);
            // A readable target with owner read/write and read for others, checked afterwards to
            // be unchanged in content and mode.
            writeFile(sound, ConversationStore::encode(fixedConversations()));
            ASSERT_TRUE(QFile::setPermissions(sound, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                                         QFile::ReadOther));
            // Nothing ever writes to this pipe, so opening it for reading would wait forever.
            ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0644), 0);
            writeFile(keptSide, ConversationStore::encode({kept}));
            // When the odd entry is a side file, a sound main file is beside it and must still
            // load.
            if (!atTheFile)
                writeFile(file(), ConversationStore::encode(fixedConversations()));
            const QString name = atTheFile ? QStringLiteral("conversations.json")
                                           : QStringLiteral("conversations.unsaved-20260113T122800Z-41.json");
            const QString path = folder() + QLatin1Char('/') + name;
            const QByteArray native = QFile::encodeName(path);
            switch (k.kind) {
            case Kind::LinkToFile:
                ASSERT_TRUE(QFile::link(sound, path));
                break;
            case Kind::LinkToPipe:
                ASSERT_TRUE(QFile::link(pipe, path));
                break;
            case Kind::LinkToZero:
                ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), path));
                break;
            case Kind::Pipe:
                ASSERT_EQ(::mkfifo(native.constData(), 0600), 0);
                break;
            case Kind::Oversized: {
                // Sparse: its size alone refuses it.
                QFile big(path);
                ASSERT_TRUE(big.open(QIODevice::WriteOnly));
                // One byte over kMaxFileBytes; resize makes the file without writing its contents.
                ASSERT_TRUE(big.resize(ConversationStore::kMaxFileBytes + 1));
                break;
            }
            case Kind::Folder:
                ASSERT_TRUE(QDir().mkpath(path));
                break;
            }
            struct stat before {};
            // lstat records the entry itself, not what a link leads to, for comparison after it is
            // moved.
            ASSERT_EQ(::lstat(native.constData(), &before), 0);

            auto store = open(); // a read that waits or never ends holds the test here
            const QList<LocalConversation> expected =
                atTheFile ? QList<LocalConversation>{kept} : QList<LocalConversation>{kept} + fixedConversations();
            EXPECT_EQ(store->conversations(), expected);
            EXPECT_EQ(ConversationStore::decode(readFile(file())), expected);
            EXPECT_EQ(ConversationStore::unsavedFiles(folder()), QStringList());

            // Set aside as it was: the same thing, moved.
            const QStringList aside =
                QDir(folder()).entryList({name + QStringLiteral(".unreadable-*")},
                                         QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
            ASSERT_EQ(aside.size(), 1);
            struct stat after {};
            ASSERT_EQ(::lstat(QFile::encodeName(folder() + QLatin1Char('/') + aside.first()).constData(), &after), 0);
            // Same inode and type: the entry was renamed, not copied, replaced or followed.
            EXPECT_EQ(after.st_ino, before.st_ino);
            EXPECT_EQ(after.st_mode & S_IFMT, before.st_mode & S_IFMT);
            // What the links name, untouched.
            EXPECT_EQ(readFile(sound), ConversationStore::encode(fixedConversations()));
            EXPECT_EQ(test::fileMode(sound), 0644u);
            EXPECT_EQ(test::fileMode(pipe), 0644u);
        }
    }
    // /dev/zero keeps its mode, so no change went through a link to it.
    EXPECT_EQ(test::fileMode(QStringLiteral("/dev/zero")), 0666u);
}

TEST(ConversationTokens, EstimateCountsIdeographsAndQuartersOfOtherScalars)
{
    const struct {
        QString text;
        qint64 tokens;
    } cases[] = {
        {QString(), 0},
        {QStringLiteral("ab"), 0},
        {QStringLiteral("abcde"), 1},
        {QStringLiteral("中文"), 2},
        {QStringLiteral("中文 abcde"), 3},
        {QStringLiteral("。"), 0},                 // CJK punctuation is outside the block
        {QStringLiteral("😀😀😀😀"), 1},               // four scalars, eight code units
        {QStringLiteral("\u4e00\u9fff\u3400"), 2}, // the block's ends count; extension A does not
    };
    for (const auto &c : cases)
        EXPECT_EQ(ConversationStore::estimateTokens(c.text), c.tokens) << c.text.toStdString();
}

// The role of each entry in a built history, in order.
QStringList roles(const QJsonArray &history)
{
    QStringList out;
    for (const QJsonValue &entry : history)
        out << entry[QStringLiteral("role")].toString();
    return out;
}

// `tokens` tokens of Latin text.
QString latin(qint64 tokens)
{
    // Four Latin characters per token, so latin(n) estimates to exactly n tokens.
    return QString(tokens * 4, u'a');
}

TEST(ConversationHistory, ExactlyTheBudgetGoesWholeAndOneTokenMoreIsCompacted)
{
    // Window 1000: budget 700, recent budget 420.
    QList<LocalMessage> messages{message(QStringLiteral("user"), latin(300), QStringLiteral("1")),
                                 message(QStringLiteral("assistant"), QString(), QStringLiteral("2")),
                                 message(QStringLiteral("assistant"), latin(200), QStringLiteral("3")),
                                 message(QStringLiteral("user"), latin(200), QStringLiteral("4"))};
    const QJsonArray whole = ConversationStore::historyFor(messages, 1000);
    EXPECT_EQ(roles(whole), (QStringList{"user", "assistant", "user"})); // the empty message is left out
    EXPECT_EQ(whole[0].toObject(), (QJsonObject{{"role", "user"}, {"content", latin(300)}}));

    // Four more characters make 701 tokens, one over the budget of 700, so older messages are
    // summarized.
    messages[3].content += QStringLiteral("aaaa");
    const QJsonArray compacted = ConversationStore::historyFor(messages, 1000);
    // 201 + 200 fits the recent budget of 420; the user message of 300 stops the walk.
    ASSERT_EQ(roles(compacted), (QStringList{"system", "assistant", "user"}));
    // The summarized user text is cut to its first 120 characters.
    EXPECT_EQ(compacted[0][QStringLiteral("content")].toString(),
              QStringLiteral("[COMPACTED HISTORY — 1 messages summarized]\nTurn 1: User: ") + QString(120, u'a'));
    EXPECT_EQ(compacted[2][QStringLiteral("content")].toString(), messages[3].content);
}

TEST(ConversationHistory, NewestMessageIsAlwaysSentEvenAloneOverTheBudget)
{
    const QList<LocalMessage> alone{message(QStringLiteral("user"), latin(5000))};
    // The newest message goes out whole even when it alone is far over the budget.
    EXPECT_EQ(roles(ConversationStore::historyFor(alone, 1000)), QStringList{"user"});

    const QList<LocalMessage> two{message(QStringLiteral("user"), QStringLiteral("hi")),
                                  message(QStringLiteral("user"), latin(5000))};
    const QJsonArray history = ConversationStore::historyFor(two, 1000);
    // Everything older than the newest becomes the summary, however small.
    EXPECT_EQ(roles(history), (QStringList{"system", "user"}));
    EXPECT_EQ(history[1][QStringLiteral("content")].toString(), latin(5000));
}

TEST(ConversationHistory, SummaryNumbersUserTurnsAndNamesToolsAndText)
{
    const QString longToolWords = QStringLiteral("🚀 run_task... ") + QString(36, u'z'); // 50 characters: text
    // Only the newest message of 650 tokens is kept, since it alone exceeds the recent budget of
    // 420; the six before it are summarized.
    const QList<LocalMessage> messages{
        message(QStringLiteral("user"), QStringLiteral("first\nquestion")),
        message(QStringLiteral("assistant"), QStringLiteral("📋 list_tables...\n\t🚀 run_task...\u3000\nLooking.\n\n"
                                                            "🔍 query_database...\n📁 list_files...\nDone.")),
        message(QStringLiteral("assistant"), longToolWords),
        message(QStringLiteral("tool"), QStringLiteral("counted, adds no line")),
        message(QStringLiteral("user"), QStringLiteral("second")),
        message(QStringLiteral("assistant"), latin(100)),
        message(QStringLiteral("user"), latin(650)), // the newest: kept, the walk stops before it
    };
    const QJsonArray history = ConversationStore::historyFor(messages, 1000);
    ASSERT_EQ(roles(history), (QStringList{"system", "user"}));
    // Lines shaped like tool calls are gathered into one "Assistant used" line, the other lines
    // are trimmed and joined with spaces, a tool message adds no line, and assistant text is cut
    // to 150 characters.
    EXPECT_EQ(history[0][QStringLiteral("content")].toString(),
              QStringLiteral("[COMPACTED HISTORY — 6 messages summarized]\n"
                             "Turn 1: User: first\nquestion\n"
                             "  Assistant used: 📋 list_tables..., 🚀 run_task..., 🔍 query_database...\n"
                             "  Assistant: Looking. Done.\n"
                             "  Assistant: ") +
                  longToolWords + QStringLiteral("\nTurn 2: User: second\n  Assistant: ") + QString(150, u'a'));
}

TEST(ConversationHistory, SummaryIsCutAtThreeThousandCharacters)
{
    QList<LocalMessage> messages;
    // Forty messages of 200 ideographs, 200 tokens each.
    for (int i = 0; i < 40; ++i)
        messages << message(QStringLiteral("user"), QString(200, QChar(u'中')));
    messages << message(QStringLiteral("user"), QStringLiteral("now"));
    // The recent walk keeps "now" and two of 200 tokens, 400 in all; a third would pass 420, so 38
    // are summarized.
    const QJsonArray history = ConversationStore::historyFor(messages, 1000);
    ASSERT_EQ(roles(history).first(), QStringLiteral("system"));
    const QString summary = history[0][QStringLiteral("content")].toString();
    // The summary is cut to exactly 3000 characters however many turns it covers.
    EXPECT_EQ(summary.size(), 3000);
    EXPECT_TRUE(summary.startsWith(QStringLiteral("[COMPACTED HISTORY — 38 messages summarized]\nTurn 1: User: 中")));
}

} // namespace
} // namespace zd
