#pragma once

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QMap>
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace zd {

// The local, append-only log of the chat (turns.jsonl in the application data folder): one
// JSON object per line (compact, keys sorted, members without a value left out) for every chat
// turn, every vote on an answer and every back-office page probe. Nothing reads it but the
// vote read-back; nothing trims it.
//
// The record calls serialise on the caller's thread and return at once; one writer thread
// appends whole lines in the order they were handed over (the file is created 0600). The
// destructor, and flush(), wait until every queued line is written, so nothing queued is lost
// at quit.
//
// votesByTurnId() answers from a map kept in memory: the writer updates it with the votes it
// appends, and the file is read again only when it changed behind the log's back (grown:
// just the new bytes; replaced or rewritten: whole).
class Telemetry {
public:
    enum class Vote { Up, Down };
    // The route that answered a chat turn.
    enum class MatchKind { PlatformGo, DatabaseCount, CatalogCount, PostListings, StaticAnswer, LlmAgent, None };

    static QString rawValue(Vote vote);
    static std::optional<Vote> voteFromRaw(const QString &raw);
    static QString rawValue(MatchKind kind);

    struct Turn {
        QString turnId;
        QString prompt;
        QString providerId;
        MatchKind matched = MatchKind::None; // "none" is left out of the line
        std::optional<QString> routeLabel;   // the router's label; none on the model route
        bool directAnswer = false;
        qint64 llmRounds = 0;
        qint64 latencyMs = 0;
        qint64 responseChars = 0;
        std::optional<QString> error; // only for a failed turn
    };

    struct ExtractorProbe {
        QString platform; // "ebay", "amazon", "etsy", "aliexpress", "1688"
        QString task;
        QString status; // "ok", "empty-page", "selector-miss-fallback-ok"
        qint64 rowCount = 0;
        QString url;
        std::optional<QString> textSample;             // kept only when status is not "ok"; 280 characters at most
        std::optional<QStringList> candidateSelectors; // kept only for "selector-miss-fallback-ok" when not empty
    };

    // One record: members whose value is absent (or null) are left out.
    using Record = QMap<QString, std::optional<QJsonValue>>;

    explicit Telemetry(QString logPath);
    ~Telemetry();
    Telemetry(const Telemetry &) = delete;
    Telemetry &operator=(const Telemetry &) = delete;

    // The program's log: <application data>/turns.jsonl of the home folder at first use.
    static Telemetry &shared();

    void recordTurn(const Turn &turn);
    void recordVote(const QString &turnId, Vote vote, const std::optional<QString> &note = std::nullopt);
    void recordExtractorProbe(const ExtractorProbe &probe);
    // Appends one record as one line; returns without waiting.
    void appendJSONLine(const Record &record);

    // The last vote of every turn in the log; a turn whose last vote record has the note
    // "cleared" (the vote taken back) has none. Lines still queued may be missing; unparsable
    // lines and other kinds are skipped.
    QHash<QString, Vote> votesByTurnId();

    // Waits until every line handed over before the call is written.
    void flush();

    // The "ts" form: ISO 8601 in UTC with milliseconds, e.g. 2026-12-11T03:29:52.123Z.
    static QString isoTimestamp(const QDateTime &time = QDateTime::currentDateTimeUtc());

    const QString &logPath() const { return path_; }

private:
    struct VoteLine;
    struct Pending;
    struct VoteCache;

    static std::optional<VoteLine> voteLine(const QJsonObject &record);
    static void apply(const VoteLine &line, QHash<QString, Vote> &votes);
    static void applyVoteLines(const QByteArray &bytes, QHash<QString, Vote> &votes);
    void enqueue(QByteArray line, std::optional<VoteLine> vote);
    void writerLoop();
    void writeBatch(const std::deque<Pending> &batch);

    QString path_;

    std::mutex queueMutex_;
    std::condition_variable queued_;
    std::condition_variable written_;
    std::deque<Pending> queue_;
    quint64 enqueuedCount_ = 0;
    quint64 writtenCount_ = 0;
    bool stopping_ = false;

    std::mutex cacheMutex_; // the vote map and the file state it reflects; held during writes
    std::unique_ptr<VoteCache> cache_;

    std::thread writer_;
};

} // namespace zd
