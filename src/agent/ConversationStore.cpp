/*
 * Keeps the chat's conversations in memory and stores them as one JSON file in a private folder.
 * Saves hand snapshots to a coalescing writer, which encodes them with a single-pass JSON writer.
 * The file is read either at construction or on a one-thread pool after startLoading(). Anything
 * made before the file's list arrives is kept, merged in by adopt(), and its save is deferred
 * through saveWaiting_ until then. An unreadable file is renamed aside rather than overwritten. A
 * quit that cannot wait for the read writes this session's conversations to a side file, which the
 * next start merges back. The store also trims a history to a model's context budget, replacing
 * older messages with a short summary.
 */
#include "agent/ConversationStore.h"

#include "core/AppThread.h"
#include "core/Error.h"
#include "core/Log.h"
#include "core/Paths.h"
#include "core/WhenReady.h"
#include "core/files/AtomicFile.h"
#include "core/files/CoalescingFileWriter.h"
#include "core/json/DecodingError.h"
#include "core/l10n/L10n.h"
#include "core/text/Text.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <functional>
#include <mutex>

#include <unistd.h>

namespace zd {

namespace {

const QString kFileName = QStringLiteral("conversations.json");
// A side file of a quit that did not wait for the file; what setFileAside makes of one no
// longer matches.
const QString kUnsavedPrefix = QStringLiteral("conversations.unsaved-");
const QString kUnsavedSuffix = QStringLiteral(".json");

// Tests stand a slow disk in with it (setReadGateForTesting); the readers take a copy.
struct ReadGate {
    std::mutex mutex;
    // Empty unless a test sets one; readFiles calls it before touching the disk, from whatever
    // thread runs the read.
    std::function<void()> wait;
};
ReadGate &readGate()
{
    // A function-local static, so the gate exists before the first reader or test setter reaches
    // it, whichever thread comes first.
    static ReadGate gate;
    return gate;
}

// The side files' conversations in front of the file's: newest first, and an id the file
// already has (taken in once before, its side file not yet gone) keeps the file's.
QList<LocalConversation> withUnsaved(QList<LocalConversation> fromFile, QList<LocalConversation> unsaved)
{
    // Holds the file's ids and grows with each side-file id taken. When two side files share an
    // id, only the first after sorting is kept.
    QSet<QString> known;
    for (const LocalConversation &c : std::as_const(fromFile))
        known.insert(c.id);
    // Stable, so conversations with equal creation times keep the side files' name order, and the
    // earlier one wins a duplicate id.
    std::stable_sort(unsaved.begin(), unsaved.end(),
                     [](const LocalConversation &a, const LocalConversation &b) { return a.createdAt > b.createdAt; });
    QList<LocalConversation> merged;
    merged.reserve(unsaved.size() + fromFile.size());
    for (LocalConversation &c : unsaved)
        if (!known.contains(c.id)) {
            known.insert(c.id);
            merged.append(std::move(c));
        }
    merged.append(std::move(fromFile));
    return merged;
}

// Dates in the file are seconds since 2001-01-01T00:00:00Z.
constexpr qint64 kReferenceEpochMs = 978307200000;
// Beyond some 30 million years a number is no date this program wrote.
constexpr double kLargestSeconds = 1e15;

// An invalid time is written as 0, which reads back as the reference date itself rather than
// failing to decode.
double referenceSeconds(const QDateTime &time)
{
    if (!time.isValid())
        return 0;
    // For example, one minute and half a second past the reference instant is 60500 ms past it,
    // written as 60.5.
    return double(time.toMSecsSinceEpoch() - kReferenceEpochMs) / 1000.0;
}

QDateTime requireDate(const QJsonObject &object, const QString &key, const QString &context)
{
    const double seconds = json::requireNumber(object, key, context);
    // NaN, infinities and out-of-range magnitudes are refused here, which also keeps seconds *
    // 1000 well inside what llround returns.
    if (!std::isfinite(seconds) || std::fabs(seconds) > kLargestSeconds)
        throw DecodingError(DecodingError::DataCorrupted, json::memberPath(context, key),
                            QStringLiteral("not a date: ") + text::formatDouble(seconds));
    // Rounding to whole milliseconds undoes the division in referenceSeconds: 60.5 gives 60500 ms,
    // then the reference offset is added back.
    return QDateTime::fromMSecsSinceEpoch(std::llround(seconds * 1000.0) + kReferenceEpochMs, Qt::UTC);
}

// The file's bytes, written straight into one growing buffer: texts go from UTF-16 to escaped
// UTF-8 in a single pass (a save of a large store is mostly this).
class JsonWriter {
public:
    // Starts at the caller's size guess, and at least 64 bytes, so most saves never reallocate;
    // take() trims the unused tail.
    explicit JsonWriter(qsizetype expected) { out_.resize(std::max<qsizetype>(expected, 64)); }

    // text must be NUL-terminated; here it is either a literal or the Latin-1 bytes of a formatted
    // number.
    void raw(const char *text)
    {
        const qsizetype n = qsizetype(std::strlen(text));
        char *to = room(n);
        std::memcpy(to, text, size_t(n));
        pos_ += n;
    }

    // A JSON string, escaped as the standard requires and nothing more; an unpaired surrogate
    // becomes U+FFFD.
    void string(const QString &text)
    {
        static constexpr char kHex[] = "0123456789abcdef";
        // A QChar is one UTF-16 code unit, so the string's storage can be read as char16_t
        // directly.
        const auto *in = reinterpret_cast<const char16_t *>(text.constData());
        const qsizetype size = text.size();
        // At most six bytes a code unit ("\u001f"), plus the quotes.
        char *to = room(size * 6 + 2);
        char *const begin = to;
        *to++ = '"';
        for (qsizetype i = 0; i < size; ++i) {
            char32_t c = in[i];
            if (c < 0x80) {
                // Printable ASCII other than the quote and backslash is copied as is; everything
                // else below 0x80 needs an escape.
                if (c >= 0x20 && c != '"' && c != '\\') {
                    *to++ = char(c);
                    continue;
                }
                *to++ = '\\';
                switch (c) {
                case '"':
                    *to++ = '"';
                    break;
                case '\\':
                    *to++ = '\\';
                    break;
                case '\n':
                    *to++ = 'n';
                    break;
                case '\r':
                    *to++ = 'r';
                    break;
                case '\t':
                    *to++ = 't';
                    break;
                case '\b':
                    *to++ = 'b';
                    break;
                case '\f':
                    *to++ = 'f';
                    break;
                default:
                    *to++ = 'u';
                    *to++ = '0';
                    *to++ = '0';
                    *to++ = kHex[c >> 4];
                    *to++ = kHex[c & 0xF];
                }
                continue;
            }
            // A high surrogate followed by a low one joins into one code point. A lone low
            // surrogate, or a high one at the end or before a non-low unit, becomes the
            // replacement character.
            if (QChar::isSurrogate(c)) {
                if (QChar::isHighSurrogate(c) && i + 1 < size && QChar::isLowSurrogate(in[i + 1]))
                    c = QChar::surrogateToUcs4(char16_t(c), in[++i]);
                else
                    c = 0xFFFD;
            }
            // The lead byte carries the top bits and each continuation byte six more: U+00E9 gives
            // 0xC3 then 0xA9.
            if (c < 0x800) {
                *to++ = char(0xC0 | (c >> 6));
            } else if (c < 0x10000) {
                *to++ = char(0xE0 | (c >> 12));
                *to++ = char(0x80 | ((c >> 6) & 0x3F));
            } else {
                *to++ = char(0xF0 | (c >> 18));
                *to++ = char(0x80 | ((c >> 12) & 0x3F));
                *to++ = char(0x80 | ((c >> 6) & 0x3F));
            }
            *to++ = char(0x80 | (c & 0x3F));
        }
        *to++ = '"';
        // Advance by the bytes actually written, not by what room() reserved.
        pos_ += to - begin;
    }

    // Seconds since the reference date, in the shortest form that reads back the same.
    void date(const QDateTime &time) { raw(text::formatDouble(referenceSeconds(time)).toLatin1().constData()); }

    // Used once per encode, after the last write; the moved-out buffer is the whole file.
    QByteArray take()
    {
        out_.truncate(pos_);
        return std::move(out_);
    }

private:
    char *room(qsizetype n)
    {
        // Grows to at least twice the current size, so many small writes cost amortised constant
        // time.
        if (pos_ + n > out_.size())
            out_.resize(std::max(pos_ + n, out_.size() * 2));
        // The pointer holds only until the next room() call, which may reallocate out_.
        return out_.data() + pos_;
    }

    QByteArray out_;
    qsizetype pos_ = 0;
};

QJsonObject historyEntry(const QString &role, const QString &content)
{
    return QJsonObject{{QStringLiteral("role"), role}, {QStringLiteral("content"), content}};
}

// A line the turn wrote for a tool call ("📋 list_tables..."), told from text by its form.
bool isToolLine(const QString &line)
{
    // A line with an ellipsis and fewer than 50 grapheme clusters counts as a tool line. Short
    // prose containing "..." is therefore grouped with the tools too.
    return line.contains(QLatin1String("...")) && text::graphemeCount(line) < 50;
}

constexpr qsizetype kSummaryLength = 3000;

// The older part of a history as one text of at most 3000 characters: a line per user message
// ("Turn n: User: ..."), the tools and the text of each assistant message.
QString compactedSummary(const QList<const LocalMessage *> &older)
{
    const QString header = QStringLiteral("[COMPACTED HISTORY — ") + QString::number(older.size()) +
                           QStringLiteral(" messages summarized]\n");
    QStringList lines;
    // The lines' characters without the line feeds between them (a line ending in CR would
    // merge with its line feed): at least what the text holds. Once that reaches the cut, the
    // later messages cannot show.
    qsizetype atLeast = text::graphemeCount(header);
    const auto add = [&](const QString &line) {
        lines << line;
        atLeast += text::graphemeCount(line);
    };
    // Counts user messages only, so each Turn number names one user message.
    qint64 turn = 1;
    for (const LocalMessage *message : older) {
        // Stops once the lower bound reaches the cut, since the final prefix would drop anything
        // later anyway.
        if (atLeast >= kSummaryLength)
            break;
        // Messages with other roles, such as system, add no line.
        if (message->role == QLatin1String("user")) {
            add(QStringLiteral("Turn ") + QString::number(turn) + QStringLiteral(": User: ") +
                text::graphemePrefix(message->content, 120));
            ++turn;
        } else if (message->role == QLatin1String("assistant")) {
            QStringList tools;
            QStringList texts;
            // Empty lines are dropped; each remaining line goes to tools or texts by its form.
            for (const QString &line : message->content.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
                (isToolLine(line) ? tools : texts) << line;
            if (!tools.isEmpty()) {
                QStringList used;
                // At most the first three tool lines of a message are named.
                for (const QString &tool : tools.mid(0, 3))
                    used << text::trimHorizontalSpace(tool);
                add(QStringLiteral("  Assistant used: ") + used.join(QStringLiteral(", ")));
            }
            // The prose lines are joined by spaces and cut to 150 grapheme clusters. A message
            // made only of tool lines adds no Assistant line.
            const QString said = text::graphemePrefix(texts.join(QLatin1Char(' ')), 150);
            if (!said.isEmpty())
                add(QStringLiteral("  Assistant: ") + said);
        }
    }
    // The cut covers the whole text, header and line feeds included, so the result is never longer
    // than the limit.
    return text::graphemePrefix(header + lines.join(QLatin1Char('\n')), kSummaryLength);
}

} // namespace

// requireDate throws a DecodingError naming the member's path for a timestamp that is no date; the
// other members use the json helpers with the same context.
LocalMessage LocalMessage::fromJson(const QJsonValue &json, const QString &context)
{
    const QJsonObject object = json::requireObject(json, context);
    return LocalMessage{json::requireString(object, QStringLiteral("id"), context),
                        json::requireString(object, QStringLiteral("role"), context),
                        json::requireString(object, QStringLiteral("content"), context),
                        requireDate(object, QStringLiteral("timestamp"), context)};
}

LocalConversation LocalConversation::fromJson(const QJsonValue &json, const QString &context)
{
    const QJsonObject object = json::requireObject(json, context);
    return LocalConversation{json::requireString(object, QStringLiteral("id"), context),
                             json::requireString(object, QStringLiteral("title"), context),
                             json::requireList<LocalMessage>(object, QStringLiteral("messages"), context),
                             requireDate(object, QStringLiteral("createdAt"), context),
                             requireDate(object, QStringLiteral("updatedAt"), context)};
}

// Delegates with Loading::Now, so the file is read before the constructor returns.
ConversationStore::ConversationStore(QString folder, L10n &l10n, QObject *parent)
    : ConversationStore(std::move(folder), l10n, Loading::Now, parent)
{
}

ConversationStore::ConversationStore(QString folder, L10n &l10n, Loading loading, QObject *parent)
    : QObject(parent), folder_(std::move(folder)), l10n_(l10n)
{
    // A folder that cannot be made is only logged; construction goes on.
    if (!Paths::ensureDir(folder_, 0700))
        consoleLine(QStringLiteral("[Zadodeduv] cannot create the folder ") + folder_ +
                    QStringLiteral("; conversations are kept in memory only"));
    // ~/.zadodeduv holds only the program's files: a killed save's temporary there may go.
    writer_ = std::make_unique<CoalescingFileWriter>(savePath(), 0600, kFileName, TemporarySweep::OwnFolder);
    // One thread means at most one read runs at a time, and saveBeforeQuit's waitForDone waits for
    // exactly that read.
    loader_.setMaxThreadCount(1);
    // Loading::Now reads on the calling thread; Loading::Later leaves state_ NotLoaded until
    // startLoading() or waitUntilLoaded().
    if (loading == Loading::Now) {
        state_ = State::Loading;
        adopt(readFiles(folder_));
    }
    // Without an application instance the quit hook is not connected.
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &ConversationStore::saveBeforeQuit);
}

ConversationStore::~ConversationStore()
{
    // What this session made while the file was being read is not dropped with the store.
    if (saveWaiting_)
        waitUntilLoaded();
}

ConversationStore &ConversationStore::shared()
{
    // Built once with Loading::Later so start-up does not block on the read; the pointer is never
    // deleted.
    static ConversationStore *store = onApplicationThread(
        new ConversationStore(Paths::dotZadodeduvDir(), L10n::shared(), Loading::Later));
    return *store;
}

QString ConversationStore::savePath() const
{
    return folder_ + QLatin1Char('/') + kFileName;
}

// A missing file gives an empty list and a sound one its list. Any other failure leaves the list
// empty, and savesAllowed then depends on whether the file could be moved out of the way.
ConversationStore::LoadResult ConversationStore::readFile(const QString &path)
{
    LoadResult result;
    QString problem;
    try {
        result.conversations = decode(readRegularFile(path, kMaxFileBytes));
        return result;
    } catch (const Error &e) {
        // A missing file is the first start, not a problem: saves stay allowed and nothing is set
        // aside.
        if (e.code() == ENOENT && e.domain() == QLatin1String("File"))
            return result; // no conversations yet
        problem = e.describe();
    } catch (const std::exception &e) {
        // Out of memory, most likely: the file may be sound, so it stays where it is.
        result.savesAllowed = false;
        consoleLine(QStringLiteral("[Zadodeduv] conversations.json could not be read (") +
                    QString::fromLocal8Bit(e.what()) +
                    QStringLiteral("); conversations of this session are not saved"));
        return result;
    }
    // Saving over it would destroy every conversation it may still hold.
    if (const std::optional<QString> kept = setFileAside(path, QStringLiteral("unreadable"))) {
        consoleLine(QStringLiteral("[Zadodeduv] conversations.json could not be read (") + problem +
                    QStringLiteral("); kept it as ") + QFileInfo(*kept).fileName() +
                    QStringLiteral(" and started with no conversations"));
    } else {
        // The file was neither read nor moved, so saving would overwrite it; saves are turned off
        // for the session.
        result.savesAllowed = false;
        consoleLine(QStringLiteral("[Zadodeduv] conversations.json could not be read nor set aside; "
                                   "conversations of this session are not saved"));
    }
    return result;
}

QStringList ConversationStore::unsavedFiles(const QString &folder)
{
    // The glob below is loose. This pattern admits only the prefix, letters, digits and hyphens,
    // then .json, which is the form keepInSideFile writes.
    static const QRegularExpression form(QStringLiteral("^conversations\\.unsaved-[0-9A-Za-z-]+\\.json$"));
    QStringList names;
    // Every kind: a link, a pipe or a device of that name is found, to be set aside.
    const QStringList candidates = QDir(folder).entryList({kUnsavedPrefix + QLatin1Char('*') + kUnsavedSuffix},
                                                          QDir::Files | QDir::System, QDir::Name);
    for (const QString &name : candidates)
        if (form.match(name).hasMatch())
            names << name;
    return names;
}

ConversationStore::LoadResult ConversationStore::readFiles(const QString &folder)
{
    // The gate is copied under the lock and called outside it, so a test can replace the gate
    // while a read is blocked inside it.
    const std::function<void()> gate = [] {
        const std::lock_guard lock(readGate().mutex);
        return readGate().wait;
    }();
    if (gate)
        gate();
    const QString path = folder + QLatin1Char('/') + kFileName;
    LoadResult result = readFile(path);
    // A file that stays where it is (it may be sound) would lose the side files' conversations
    // to the next save: they wait for a start that can read it.
    if (!result.savesAllowed)
        return result;
    QList<LocalConversation> unsaved;
    QStringList taken;
    // Side files are read in name order. One that vanished meanwhile is skipped; one that cannot
    // be decoded is renamed aside so it no longer matches the pattern.
    for (const QString &name : unsavedFiles(folder)) {
        const QString side = folder + QLatin1Char('/') + name;
        try {
            unsaved += decode(readRegularFile(side, kMaxFileBytes));
            taken << side;
        } catch (const Error &e) {
            if (e.code() == ENOENT && e.domain() == QLatin1String("File"))
                continue;
            const std::optional<QString> kept = setFileAside(side, QStringLiteral("unreadable"));
            consoleLine(QStringLiteral("[Zadodeduv] ") + name + QStringLiteral(" could not be read (") + e.describe() +
                        (kept ? QStringLiteral("); kept it as ") + QFileInfo(*kept).fileName()
                              : QStringLiteral("); it stays where it is")));
        } catch (const std::exception &e) {
            consoleLine(QStringLiteral("[Zadodeduv] ") + name + QStringLiteral(" could not be read (") +
                        QString::fromLocal8Bit(e.what()) + QStringLiteral("); it stays for the next start"));
        }
    }
    // No side file was read, so the main file's list is returned with no write.
    if (taken.isEmpty())
        return result;
    // The logged count comes after de-duplication: 10 in the file plus 3 side conversations, one
    // already present, logs 2.
    const qsizetype before = result.conversations.size();
    result.conversations = withUnsaved(std::move(result.conversations), std::move(unsaved));
    // The side files go only once the file holds their conversations.
    try {
        // readFiles uses no store state, so the merged list is written here directly on the
        // reading thread, before any store adopts it.
        writeFileAtomically(path, encode(result.conversations), 0600);
    } catch (const Error &e) {
        consoleLine(QStringLiteral("[Zadodeduv] the conversations kept at an earlier quit could not be added to "
                                   "conversations.json (") +
                    e.describe() + QStringLiteral("); their side files stay"));
        return result;
    }
    // Removed only after the merged file is written; a failed write returns early above and leaves
    // them to be merged again next start.
    for (const QString &side : std::as_const(taken))
        QFile::remove(side);
    consoleLine(QStringLiteral("[Zadodeduv] added ") + QString::number(result.conversations.size() - before) +
                QStringLiteral(" conversations kept at an earlier quit to conversations.json"));
    return result;
}

void ConversationStore::startLoading()
{
    // Only the first call starts a read; calls during a read, after a load or after giving up
    // return at once.
    if (state_ != State::NotLoaded)
        return;
    state_ = State::Loading;
    // readFiles runs on loader_ with the folder as argument; its result reaches adopt() through
    // whenReady.
    loading_ = QtConcurrent::run(&loader_, &ConversationStore::readFiles, folder_);
    whenReady(loading_, this, [this](const LoadResult &result) {
        // waitUntilLoaded() may have taken it in already.
        if (state_ == State::Loading)
            adopt(result);
    });
}

void ConversationStore::waitUntilLoaded()
{
    if (state_ == State::Loaded || state_ == State::GaveUp)
        return;
    // Starts the read if none runs yet, then blocks on its result. The later whenReady callback
    // then finds state_ Loaded and does nothing.
    startLoading();
    adopt(loading_.result());
}

void ConversationStore::adopt(LoadResult result)
{
    // Set first so the save() below writes instead of deferring again.
    state_ = State::Loaded;
    // The future would keep the file's list alive beside ours (deleted conversations included).
    loading_ = QFuture<LoadResult>();
    savesAllowed_ = result.savesAllowed;
    const bool hadActive = activeId_.has_value();
    // Nothing was made yet, so the file's list is taken whole.
    if (conversations_.isEmpty()) {
        conversations_ = std::move(result.conversations);
    } else {
        // Made in this session, so newer than anything in the file.
        QSet<QString> made;
        for (const LocalConversation &c : std::as_const(conversations_))
            made.insert(c.id);
        // File conversations follow this session's, and any whose id is already in memory are
        // dropped, so the list stays newest first.
        for (LocalConversation &c : result.conversations)
            if (!made.contains(c.id))
                conversations_.append(std::move(c));
    }
    // An active id chosen during this session is kept; otherwise the newest conversation becomes
    // active.
    if (!activeId_ && !conversations_.isEmpty())
        activeId_ = conversations_.first().id;
    // A save asked for before the load now runs with the merged list, so the file never holds this
    // session's conversations alone.
    if (std::exchange(saveWaiting_, false))
        save();
    emit loaded();
    emit conversationsChanged();
    if (activeId_.has_value() != hadActive)
        emit activeConversationChanged();
}

void ConversationStore::save()
{
    // After giving up, the file was never read, so writing it would replace conversations it may
    // hold; this session went to a side file instead.
    if (state_ == State::GaveUp)
        return;
    // Before the load, a save is only recorded; adopt() performs it, reached through the load's
    // callback, flush() or the quit.
    if (state_ != State::Loaded) {
        saveWaiting_ = true;
        unsaved_ = true;
        return;
    }
    unsaved_ = false;
    // unsaved_ is cleared even when saves are off, so the quit does not ask again for a write that
    // cannot happen.
    if (!savesAllowed_)
        return;
    // The list's data is shared, not copied: the writer serialises the state of this moment
    // while the GUI thread goes on changing its own copy.
    writer_->save([snapshot = conversations_] { return encode(snapshot); });
}

// A pending save first waits for the load, so it reaches the writer before the flush.
void ConversationStore::flush()
{
    if (saveWaiting_)
        waitUntilLoaded();
    writer_->flush();
}

void ConversationStore::saveBeforeQuit()
{
    if (state_ == State::GaveUp)
        return;
    if (state_ != State::Loaded) {
        // Nothing made in this session: the file stays as it is, however long it takes to read.
        if (!saveWaiting_ && !unsaved_)
            return;
        startLoading();
        // The reader has this pool to itself: done means the list is there to take.
        if (!loader_.waitForDone(static_cast<int>(quitLoadWait_.count()))) {
            keepInSideFile();
            return;
        }
        adopt(loading_.result());
    }
    // Catches edits that only set unsaved_, such as updateLastMessage and updateMessage, which do
    // not save themselves.
    if (unsaved_)
        save();
    writer_->flush();
}

void ConversationStore::keepInSideFile()
{
    // The file's list never came: saving now would replace the file with this session's alone.
    state_ = State::GaveUp;
    saveWaiting_ = false;
    unsaved_ = false;
    // Nothing to keep, so no side file is written.
    if (conversations_.isEmpty())
        return;
    // UTC time and process id make the name; a name already taken gets -2, -3 and so on until it
    // is free.
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")) +
                          QLatin1Char('-') + QString::number(::getpid());
    QString name = kUnsavedPrefix + stamp + kUnsavedSuffix;
    for (int n = 2; QFileInfo::exists(folder_ + QLatin1Char('/') + name); ++n)
        name = kUnsavedPrefix + stamp + QLatin1Char('-') + QString::number(n) + kUnsavedSuffix;
    try {
        writeFileAtomically(folder_ + QLatin1Char('/') + name, encode(conversations_), 0600);
        consoleLine(QStringLiteral("[Zadodeduv] conversations.json was still being read at the quit; this "
                                   "session's conversations went to ") +
                    name + QStringLiteral(", which the next start adds"));
    } catch (const Error &e) {
        consoleLine(QStringLiteral("[Zadodeduv] conversations.json was still being read at the quit, and this "
                                   "session's conversations could not be kept (") +
                    e.describe() + QLatin1Char(')'));
    }
}

void ConversationStore::setReadGateForTesting(std::function<void()> gate)
{
    const std::lock_guard lock(readGate().mutex);
    readGate().wait = std::move(gate);
}

// Linear scan returning -1 when absent. Indices and pointers derived from it hold only until
// conversations_ next changes.
qsizetype ConversationStore::indexOf(const QString &id) const
{
    for (qsizetype i = 0; i < conversations_.size(); ++i)
        if (conversations_[i].id == id)
            return i;
    return -1;
}

const LocalConversation *ConversationStore::conversation(const QString &id) const
{
    const qsizetype i = indexOf(id);
    return i < 0 ? nullptr : &conversations_[i];
}

const LocalConversation *ConversationStore::activeConversation() const
{
    return activeId_ ? conversation(*activeId_) : nullptr;
}

// Emits only on a real change. An id that is not in the list is accepted, and activeConversation()
// then returns null.
void ConversationStore::setActiveConversationId(const std::optional<QString> &id)
{
    if (id == activeId_)
        return;
    activeId_ = id;
    emit activeConversationChanged();
}

// Conversations go to the front, keeping the list newest first, and the new one becomes active.
QString ConversationStore::newConversation()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    LocalConversation conversation{text::newUuid(), l10n_.t(QStringLiteral("chat.new")), {}, now, now};
    const QString id = conversation.id;
    conversations_.prepend(std::move(conversation));
    activeId_ = id;
    save();
    emit conversationsChanged();
    emit activeConversationChanged();
    return id;
}

std::optional<QString> ConversationStore::addMessage(const QString &role, const QString &content)
{
    // With no active conversation, or an active id no longer in the list, nothing is added and no
    // id is returned.
    const qsizetype i = activeId_ ? indexOf(*activeId_) : -1;
    if (i < 0)
        return std::nullopt;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    LocalConversation &conversation = conversations_[i];
    const QString id = text::newUuid();
    conversation.messages.append(LocalMessage{id, role, content, now});
    conversation.updatedAt = now;
    // The first message, if it is from the user, titles the conversation with its first 40
    // grapheme clusters; later messages never rename it.
    if (conversation.messages.size() == 1 && role == QLatin1String("user"))
        conversation.title = text::graphemePrefix(content, 40);
    save();
    emit conversationsChanged();
    return id;
}

void ConversationStore::updateLastMessage(const QString &content)
{
    if (activeId_)
        updateLastMessage(content, *activeId_);
}

// Changes the content in place and marks it unsaved without saving. A conversation with no
// messages is left as is.
void ConversationStore::updateLastMessage(const QString &content, const QString &conversationId)
{
    const qsizetype i = indexOf(conversationId);
    if (i < 0 || conversations_[i].messages.isEmpty())
        return;
    LocalMessage &last = conversations_[i].messages.last();
    last.content = content;
    unsaved_ = true;
    emit messageChanged(conversationId, last.id);
}

bool ConversationStore::updateMessage(const QString &conversationId, const QString &messageId, const QString &content)
{
    const qsizetype i = indexOf(conversationId);
    if (i < 0)
        return false;
    // A turn writes into its own message, which is nearly always the last one.
    const QList<LocalMessage> &messages = std::as_const(conversations_)[i].messages;
    for (qsizetype m = messages.size() - 1; m >= 0; --m) {
        if (messages[m].id != messageId)
            continue;
        conversations_[i].messages[m].content = content;
        unsaved_ = true;
        emit messageChanged(conversationId, messageId);
        return true;
    }
    return false;
}

std::optional<QString> ConversationStore::messageContent(const QString &conversationId, const QString &messageId) const
{
    const LocalConversation *found = conversation(conversationId);
    if (!found)
        return std::nullopt;
    // Searched from the end, as in updateMessage; returns nullopt for an unknown conversation or
    // message.
    for (qsizetype m = found->messages.size() - 1; m >= 0; --m)
        if (found->messages[m].id == messageId)
            return found->messages[m].content;
    return std::nullopt;
}

// Writes out whatever streaming updates left marked only as unsaved.
void ConversationStore::saveAfterResponse()
{
    save();
}

void ConversationStore::deleteConversation(const QString &id)
{
    // An unknown id still triggers a save but emits no list change.
    const qsizetype removed = conversations_.removeIf([&](const LocalConversation &c) { return c.id == id; });
    const bool wasActive = activeId_ == id;
    if (wasActive)
        activeId_ = conversations_.isEmpty() ? std::nullopt : std::optional<QString>(conversations_.first().id);
    save();
    if (removed > 0)
        emit conversationsChanged();
    if (wasActive)
        emit activeConversationChanged();
}

// A rough count: each UTF-16 unit in the CJK block is one token, and every other scalar a quarter.
// For example, "hello" plus two ideographs gives 2 + 5/4 = 3.
qint64 ConversationStore::estimateTokens(const QString &text)
{
    qint64 ideographs = 0;
    qint64 others = 0;
    const QChar *data = text.constData();
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t unit = data[i].unicode();
        if (unit >= 0x4E00 && unit <= 0x9FFF)
            ++ideographs;
        else if (!(QChar::isLowSurrogate(unit) && i > 0 && QChar::isHighSurrogate(data[i - 1].unicode())))
            ++others; // a surrogate pair is one scalar
    }
    return ideographs + others / 4;
}

QJsonArray ConversationStore::messagesForLLM(qint64 contextWindowSize) const
{
    const LocalConversation *active = activeConversation();
    return active ? historyFor(active->messages, contextWindowSize) : QJsonArray();
}

QJsonArray ConversationStore::historyFor(const QList<LocalMessage> &messages, qint64 contextWindowSize)
{
    QList<const LocalMessage *> sent;
    QList<qint64> estimates;
    sent.reserve(messages.size());
    estimates.reserve(messages.size());
    qint64 total = 0;
    for (const LocalMessage &message : messages) {
        // Empty messages are left out of both the estimate and the output.
        if (message.content.isEmpty())
            continue;
        sent.append(&message);
        estimates.append(estimateTokens(message.content));
        total += estimates.last();
    }

    const auto entries = [](const QList<const LocalMessage *> &list, qsizetype from, QJsonArray out) {
        for (qsizetype i = from; i < list.size(); ++i)
            out.append(historyEntry(list[i]->role, list[i]->content));
        return out;
    };

    // The budget is 70% of the window: a window of 1000 gives 700, and a history estimated at 650
    // goes out whole.
    const auto budget = static_cast<qint64>(double(contextWindowSize) * 0.7);
    if (total <= budget)
        return entries(sent, 0, {});

    // Walk back from the newest message while the recent part fits; the newest always goes.
    const auto recentBudget = static_cast<qint64>(double(budget) * 0.6);
    qsizetype firstRecent = sent.size();
    qint64 running = 0;
    for (qsizetype i = sent.size() - 1; i >= 0; --i) {
        running += estimates[i];
        // The break needs at least one message taken, so the newest goes even when it alone
        // exceeds recentBudget.
        if (running > recentBudget && firstRecent < sent.size())
            break;
        firstRecent = i;
    }
    // Reached when nothing older is left, e.g. a lone message larger than the budget, which goes
    // out as is with no summary.
    if (firstRecent == 0)
        return entries(sent, 0, {});
    const QString summary = compactedSummary(sent.mid(0, firstRecent));
    // The summary leads as a system message, followed by the recent messages in their order.
    return entries(sent, firstRecent, QJsonArray{historyEntry(QStringLiteral("system"), summary)});
}

QByteArray ConversationStore::encode(const QList<LocalConversation> &conversations)
{
    // A size guess of twice each content's UTF-16 length plus 120 bytes per message for the other
    // members; the writer grows if it falls short.
    qsizetype expected = 2;
    for (const LocalConversation &c : conversations)
        for (const LocalMessage &m : c.messages)
            expected += m.content.size() * 2 + 120;
    JsonWriter out(expected);
    out.raw("[");
    bool firstConversation = true;
    for (const LocalConversation &c : conversations) {
        // Members follow a fixed order: id, title, messages, createdAt, updatedAt, matching the
        // names fromJson requires.
        out.raw(firstConversation ? "{\"id\":" : ",{\"id\":");
        firstConversation = false;
        out.string(c.id);
        out.raw(",\"title\":");
        out.string(c.title);
        out.raw(",\"messages\":[");
        bool firstMessage = true;
        for (const LocalMessage &m : c.messages) {
            out.raw(firstMessage ? "{\"id\":" : ",{\"id\":");
            firstMessage = false;
            out.string(m.id);
            out.raw(",\"role\":");
            out.string(m.role);
            out.raw(",\"content\":");
            out.string(m.content);
            out.raw(",\"timestamp\":");
            out.date(m.timestamp);
            out.raw("}");
        }
        out.raw("],\"createdAt\":");
        out.date(c.createdAt);
        out.raw(",\"updatedAt\":");
        out.date(c.updatedAt);
        out.raw("}");
    }
    out.raw("]");
    return out.take();
}

QList<LocalConversation> ConversationStore::decode(const QByteArray &bytes)
{
    // Malformed bytes or members throw. readFile and readFiles decide from the exception's type
    // whether the file is set aside or left in place.
    return json::decodeList<LocalConversation>(json::decodeDocument(bytes));
}

} // namespace zd
