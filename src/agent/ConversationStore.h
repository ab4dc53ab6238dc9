#pragma once

#include <QDateTime>
#include <QFuture>
#include <QJsonArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace zd {

class CoalescingFileWriter;
class L10n;

// One message of a conversation. An assistant message holds the streamed reply, with the
// tool-progress lines of the turn ("📋 list_tables...\n") until text follows them.
struct LocalMessage {
    QString id;   // an upper-case UUID
    QString role; // "user" or "assistant" as the chat writes them; any other text is kept
    QString content;
    QDateTime timestamp; // when it was added (UTC, millisecond precision)

    // Strict: every member present with its type (DecodingError otherwise).
    static LocalMessage fromJson(const QJsonValue &json, const QString &context = QString());
    bool operator==(const LocalMessage &) const = default;
};

struct LocalConversation {
    QString id;
    QString title; // "chat.new" at first, then the first 40 characters of the first user message
    QList<LocalMessage> messages;
    QDateTime createdAt;
    QDateTime updatedAt; // the last addMessage

    static LocalConversation fromJson(const QJsonValue &json, const QString &context = QString());
    bool operator==(const LocalConversation &) const = default;
};

// Every chat conversation of the user, which one is open, and the history a model gets.
//
// The file is <folder>/conversations.json (~/.zadodeduv by default): one compact JSON array of
// conversations, newest first, each {"id","title","messages","createdAt","updatedAt"}, each
// message {"id","role","content","timestamp"}; dates are numbers, seconds since
// 2001-01-01T00:00:00Z. Every key is required when reading. The folder is kept 0700, the file
// 0600 (chats hold private data).
//
// Read once, at construction or, for the program's store, on a worker after startLoading() (a
// file of hundreds of megabytes takes seconds to decode). The file and the side files below are
// read only as what the program writes: regular files of at most kMaxFileBytes, opened without
// following a link and without waiting. A file that is anything else (a link, a pipe, a device,
// a larger file) or does not decode is renamed "conversations.json.unreadable-<UTC time>" (one
// console line) and the store starts empty.
//
// Until the file is in, the store works on what this session makes: a conversation made or a
// message added meanwhile is kept and, once the file's list arrives, stays in front of it
// (newest first) and stays active. Saves asked for meanwhile wait for the list to be whole, so
// the file is never replaced by a list that lacks its own conversations.
//
// Saves hand a snapshot to a writer thread (see CoalescingFileWriter), so the GUI thread never
// serialises; the file is replaced atomically. Streamed text lives in memory until the next
// save. When the application quits the store saves what changed since the last save (a reply
// still streaming included) and waits for the writer.
//
// A quit never waits long for the file: a load still running gets kQuitLoadWait. When it is not
// in by then (a file of hundreds of megabytes on a loaded machine, a hung mount),
// conversations.json stays untouched, and what this session made goes to a side file of its
// own in the same folder, "conversations.unsaved-<UTC time>-<pid>.json" (0600, the same form).
// The next read takes the side files in: their conversations go in front of the file's (newest
// first; an id the file already has keeps the file's), conversations.json is written with the
// whole list, and only then do the side files go. A side file that does not decode is set
// aside as "<its name>.unreadable-<UTC time>", as the main file would be. The read a quit gave
// up on goes on; should it end before the process does, it takes the side files in the same
// way. While the file cannot be read at all (it stays where it is), the side files stay too.
//
// GUI thread only; every change is published by a signal.
class ConversationStore : public QObject {
    Q_OBJECT
public:
    // When the file is read: in the constructor, or on a worker once startLoading() is called.
    enum class Loading { Now, Later };

    // How long a quit waits for a load still running.
    static constexpr std::chrono::milliseconds kQuitLoadWait{3000};
    // The largest conversations file (or side file) read; a larger one is set aside.
    static constexpr qint64 kMaxFileBytes = qint64(1) << 30;

    // `folder` holds conversations.json; `l10n` gives the title of a new conversation.
    explicit ConversationStore(QString folder, L10n &l10n, QObject *parent = nullptr);
    ConversationStore(QString folder, L10n &l10n, Loading loading, QObject *parent = nullptr);
    // Waits for a load still running when saves wait for it, and for the writer.
    ~ConversationStore() override;

    // The program's store over ~/.zadodeduv, created on first use (on the GUI thread) and kept
    // for the life of the process. It reads its file once startLoading() is called (the
    // application does so when its window has been shown).
    static ConversationStore &shared();

    // Starts reading the file on a worker; nothing once it has started. The list arrives on
    // the GUI thread, with loaded() and the change signals.
    void startLoading();
    bool isLoaded() const { return state_ == State::Loaded; }
    // Takes the file's list in now, reading it first if need be (waits for a load in flight).
    void waitUntilLoaded();

    // Newest first; adding messages never reorders the list.
    const QList<LocalConversation> &conversations() const { return conversations_; }
    const std::optional<QString> &activeConversationId() const { return activeId_; }
    // The conversation of the active id; null when it is unset or names none.
    const LocalConversation *activeConversation() const;
    const LocalConversation *conversation(const QString &id) const;
    // The chat screen picks a conversation (or none).
    void setActiveConversationId(const std::optional<QString> &id);

    // A new empty conversation titled "chat.new", first in the list, made active; saves.
    // Returns its id.
    QString newConversation();
    // Appends a message to the active conversation and saves; the first message, when it is
    // the user's, titles the conversation. Returns the new message's id; nothing (and no
    // change) without an active conversation.
    std::optional<QString> addMessage(const QString &role, const QString &content);
    // Replaces the content of the active (or the given) conversation's last message, in memory;
    // nothing without such a message. For callers without a turn of their own.
    void updateLastMessage(const QString &content);
    void updateLastMessage(const QString &content, const QString &conversationId);
    // Replaces the content of one message, in memory. False when the conversation or the
    // message is gone (a write of a turn whose conversation was deleted).
    bool updateMessage(const QString &conversationId, const QString &messageId, const QString &content);
    std::optional<QString> messageContent(const QString &conversationId, const QString &messageId) const;
    // Saves; called when a turn ends, so that the streamed text reaches the file.
    void saveAfterResponse();
    // Removes every conversation with that id; an active one hands over to the newest that
    // remains (or none). Saves, also when nothing matched.
    void deleteConversation(const QString &id);

    // The active conversation's messages with content, as {"role","content"} objects, kept
    // within 0.7 of the context window: when they do not fit, the older ones become one
    // "system" message summarising them (see historyFor). Empty without an active conversation.
    QJsonArray messagesForLLM(qint64 contextWindowSize) const;
    static QJsonArray historyFor(const QList<LocalMessage> &messages, qint64 contextWindowSize);
    // One token per CJK unified ideograph (U+4E00..U+9FFF), one per four other scalars.
    static qint64 estimateTokens(const QString &text);

    // Waits until every save requested so far is on disk (a save that waits for the load
    // waits for it too).
    void flush();
    // The application's last word: saves what changed since the last save (text streamed into a
    // message included) and waits until it is on disk. A load still running gets the quit wait
    // (kQuitLoadWait unless set); when it is not in by then, what this session made goes to a
    // side file and the store saves nothing more.
    void saveBeforeQuit();
    void setQuitLoadWait(std::chrono::milliseconds wait) { quitLoadWait_ = wait; }
    QString savePath() const;
    // The names of the side files in `folder` that the next read takes in, in name order.
    static QStringList unsavedFiles(const QString &folder);
    // Tests: runs on the reading thread before each read of the files, standing for a disk that
    // takes its time. Set it before a store reads; empty: none.
    static void setReadGateForTesting(std::function<void()> gate);

    // The file's form. decode throws DecodingError when anything is missing or of the wrong type.
    static QByteArray encode(const QList<LocalConversation> &conversations);
    static QList<LocalConversation> decode(const QByteArray &bytes);

signals:
    // The file's list has been taken in (also when there was no file, or it did not decode).
    void loaded();
    // The list changed: conversations added or removed, titles, message counts.
    void conversationsChanged();
    void activeConversationChanged();
    // One message's content changed (text streaming into it): redraw that message only.
    void messageChanged(const QString &conversationId, const QString &messageId);

private:
    // GaveUp: a quit stopped waiting for the file; this session's conversations are in a side
    // file, and nothing more is saved.
    enum class State { NotLoaded, Loading, Loaded, GaveUp };
    // What a read of the file gave.
    struct LoadResult {
        QList<LocalConversation> conversations;
        bool savesAllowed = true; // false when an unreadable file could not be set aside
    };

    // Any thread: reads and decodes the file, setting an unreadable one aside.
    static LoadResult readFile(const QString &path);
    // Any thread: readFile, then the side files of earlier quits taken in (see above).
    static LoadResult readFiles(const QString &folder);
    // At a quit that does not wait for the file: this session's list into a new side file.
    void keepInSideFile();
    // Puts the file's list behind what this session made, then runs the saves that waited.
    void adopt(LoadResult result);
    void save();
    qsizetype indexOf(const QString &id) const;

    QString folder_;
    L10n &l10n_;
    QList<LocalConversation> conversations_;
    std::optional<QString> activeId_;
    bool savesAllowed_ = true; // false while an unreadable file could not be set aside
    State state_ = State::NotLoaded;
    bool saveWaiting_ = false; // a save was asked for before the file's list was in
    bool unsaved_ = false;     // memory differs from the last save (streamed text)
    std::chrono::milliseconds quitLoadWait_ = kQuitLoadWait;
    QFuture<LoadResult> loading_;
    std::unique_ptr<CoalescingFileWriter> writer_;
    QThreadPool loader_; // last: its destructor waits for a read still running
};

} // namespace zd
