#include "core/telemetry/Telemetry.h"

#include "core/Paths.h"
#include "core/files/AtomicFile.h"
#include "core/json/Json.h"
#include "core/text/Text.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zd {

// What a vote record says of its turn: the vote that stands now, or none when the record takes
// the turn's vote back (note "cleared").
struct Telemetry::VoteLine {
    QString turnId;
    std::optional<Vote> vote;
};

struct Telemetry::Pending {
    QByteArray line;              // with its line feed
    std::optional<VoteLine> vote; // the vote it records, for the in-memory map
};

std::optional<Telemetry::VoteLine> Telemetry::voteLine(const QJsonObject &record)
{
    const QJsonValue id = record.value(QStringLiteral("turn_id"));
    if (record.value(QStringLiteral("kind")) != QJsonValue(QStringLiteral("vote")) || !id.isString())
        return std::nullopt;
    const std::optional<Vote> vote = voteFromRaw(record.value(QStringLiteral("vote")).toString());
    if (!vote)
        return std::nullopt;
    if (record.value(QStringLiteral("note")) == QJsonValue(QStringLiteral("cleared")))
        return VoteLine{id.toString(), std::nullopt};
    return VoteLine{id.toString(), vote};
}

void Telemetry::apply(const VoteLine &line, QHash<QString, Vote> &votes)
{
    if (line.vote)
        votes.insert(line.turnId, *line.vote);
    else
        votes.remove(line.turnId);
}

namespace {

bool sameTime(const timespec &a, const timespec &b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Reads `size - from` bytes at `from`; fewer when the file shrank meanwhile.
QByteArray readRange(int fd, off_t from, off_t size)
{
    QByteArray bytes;
    if (size <= from)
        return bytes;
    bytes.resize(static_cast<qsizetype>(size - from));
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pread(fd, bytes.data() + done, static_cast<size_t>(bytes.size() - done), from + done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    bytes.truncate(done);
    return bytes;
}

} // namespace

// Applies every vote line of `bytes` in order (the last one may lack its line feed).
void Telemetry::applyVoteLines(const QByteArray &bytes, QHash<QString, Vote> &votes)
{
    for (const QByteArray &line : bytes.split('\n')) {
        if (line.isEmpty())
            continue;
        const std::optional<QJsonDocument> doc = json::tryParse(line);
        if (!doc || !doc->isObject())
            continue;
        if (const std::optional<VoteLine> vote = voteLine(doc->object()))
            apply(*vote, votes);
    }
}

// What votesByTurnId() knows: the votes of the file's first `offset` bytes, and the file's
// identity, size and modification time when it last looked (or wrote).
struct Telemetry::VoteCache {
    dev_t device = 0;
    ino_t inode = 0;
    off_t seenSize = 0;
    timespec seenMtime{};
    off_t offset = 0;           // bytes consumed: up to the last line feed read
    QHash<QString, Vote> votes; // of the consumed bytes
    QByteArray unfinished;      // a last line without its line feed (another writer may be mid-line)

    QHash<QString, Vote> answer() const
    {
        if (unfinished.isEmpty())
            return votes;
        QHash<QString, Vote> withLast = votes;
        applyVoteLines(unfinished, withLast);
        return withLast;
    }
};

Telemetry::Telemetry(QString logPath) : path_(std::move(logPath)), writer_([this] { writerLoop(); }) {}

Telemetry::~Telemetry()
{
    {
        const std::lock_guard lock(queueMutex_);
        stopping_ = true;
    }
    queued_.notify_all();
    writer_.join(); // the writer drains the queue before it ends
}

Telemetry &Telemetry::shared()
{
    // Destroyed at normal process exit, which writes whatever is still queued.
    static Telemetry telemetry(Paths::appDataFile(QStringLiteral("turns.jsonl")));
    return telemetry;
}

QString Telemetry::rawValue(Vote vote)
{
    return vote == Vote::Up ? QStringLiteral("up") : QStringLiteral("down");
}

std::optional<Telemetry::Vote> Telemetry::voteFromRaw(const QString &raw)
{
    if (raw == QLatin1String("up"))
        return Vote::Up;
    if (raw == QLatin1String("down"))
        return Vote::Down;
    return std::nullopt;
}

QString Telemetry::rawValue(MatchKind kind)
{
    switch (kind) {
    case MatchKind::PlatformGo:
        return QStringLiteral("platformGo");
    case MatchKind::DatabaseCount:
        return QStringLiteral("databaseCount");
    case MatchKind::CatalogCount:
        return QStringLiteral("catalogCount");
    case MatchKind::PostListings:
        return QStringLiteral("postListings");
    case MatchKind::StaticAnswer:
        return QStringLiteral("staticAnswer");
    case MatchKind::LlmAgent:
        return QStringLiteral("llmAgent");
    case MatchKind::None:
        break;
    }
    return QStringLiteral("none");
}

QString Telemetry::isoTimestamp(const QDateTime &time)
{
    return time.toUTC().toString(Qt::ISODateWithMs);
}

void Telemetry::recordTurn(const Turn &turn)
{
    appendJSONLine({
        {QStringLiteral("kind"), QJsonValue(QStringLiteral("turn"))},
        {QStringLiteral("ts"), QJsonValue(isoTimestamp())},
        {QStringLiteral("turn_id"), QJsonValue(turn.turnId)},
        {QStringLiteral("prompt"), QJsonValue(turn.prompt)},
        {QStringLiteral("provider_id"), QJsonValue(turn.providerId)},
        {QStringLiteral("matched"),
         turn.matched == MatchKind::None ? std::nullopt : std::optional<QJsonValue>(rawValue(turn.matched))},
        {QStringLiteral("route_label"), turn.routeLabel ? std::optional<QJsonValue>(*turn.routeLabel) : std::nullopt},
        {QStringLiteral("direct_answer"), QJsonValue(turn.directAnswer)},
        {QStringLiteral("llm_rounds"), QJsonValue(turn.llmRounds)},
        {QStringLiteral("latency_ms"), QJsonValue(turn.latencyMs)},
        {QStringLiteral("response_chars"), QJsonValue(turn.responseChars)},
        {QStringLiteral("error"), turn.error ? std::optional<QJsonValue>(*turn.error) : std::nullopt},
    });
}

void Telemetry::recordVote(const QString &turnId, Vote vote, const std::optional<QString> &note)
{
    appendJSONLine({
        {QStringLiteral("kind"), QJsonValue(QStringLiteral("vote"))},
        {QStringLiteral("ts"), QJsonValue(isoTimestamp())},
        {QStringLiteral("turn_id"), QJsonValue(turnId)},
        {QStringLiteral("vote"), QJsonValue(rawValue(vote))},
        {QStringLiteral("note"), note ? std::optional<QJsonValue>(*note) : std::nullopt},
    });
}

void Telemetry::recordExtractorProbe(const ExtractorProbe &probe)
{
    std::optional<QJsonValue> sample;
    if (probe.status != QLatin1String("ok") && probe.textSample)
        sample = text::graphemePrefix(*probe.textSample, 280);
    std::optional<QJsonValue> selectors;
    if (probe.status == QLatin1String("selector-miss-fallback-ok") && probe.candidateSelectors &&
        !probe.candidateSelectors->isEmpty())
        selectors = QJsonArray::fromStringList(*probe.candidateSelectors);
    appendJSONLine({
        {QStringLiteral("kind"), QJsonValue(QStringLiteral("extractor_probe"))},
        {QStringLiteral("ts"), QJsonValue(isoTimestamp())},
        {QStringLiteral("platform"), QJsonValue(probe.platform)},
        {QStringLiteral("task"), QJsonValue(probe.task)},
        {QStringLiteral("status"), QJsonValue(probe.status)},
        {QStringLiteral("row_count"), QJsonValue(probe.rowCount)},
        {QStringLiteral("url"), QJsonValue(probe.url)},
        {QStringLiteral("text_sample"), sample},
        {QStringLiteral("candidate_selectors"), selectors},
    });
}

void Telemetry::appendJSONLine(const Record &record)
{
    QJsonObject object; // keeps its keys sorted, so the line's members come out in key order
    for (auto it = record.begin(); it != record.end(); ++it) {
        if (it.value() && !it.value()->isNull() && !it.value()->isUndefined())
            object.insert(it.key(), *it.value());
    }
    // The writer keeps the in-memory vote map current with the votes it appends.
    enqueue(QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n', voteLine(object));
}

void Telemetry::enqueue(QByteArray line, std::optional<VoteLine> vote)
{
    {
        const std::lock_guard lock(queueMutex_);
        queue_.push_back(Pending{std::move(line), std::move(vote)});
        ++enqueuedCount_;
    }
    queued_.notify_one();
}

void Telemetry::flush()
{
    std::unique_lock lock(queueMutex_);
    const quint64 target = enqueuedCount_;
    written_.wait(lock, [&] { return writtenCount_ >= target; });
}

void Telemetry::writerLoop()
{
    std::unique_lock lock(queueMutex_);
    for (;;) {
        queued_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        if (queue_.empty())
            break; // stopping, and nothing left to write
        std::deque<Pending> batch;
        batch.swap(queue_);
        lock.unlock();
        writeBatch(batch);
        lock.lock();
        writtenCount_ += batch.size();
        written_.notify_all();
    }
}

void Telemetry::writeBatch(const std::deque<Pending> &batch)
{
    QByteArray bytes;
    for (const Pending &p : batch)
        bytes += p.line;

    Paths::ensureDir(QFileInfo(path_).absolutePath());
    const QByteArray path = QFile::encodeName(path_);

    const std::lock_guard lock(cacheMutex_);
    int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::fchmod(fd, 0600); // a new log is private whatever the umask
    else if (errno == EEXIST)
        fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0)
        return; // the lines are dropped

    struct stat before {};
    const bool knownBefore = ::fstat(fd, &before) == 0;
    const bool whole = writeAll(fd, bytes);
    struct stat after {};
    const bool knownAfter = ::fstat(fd, &after) == 0;
    ::close(fd);

    // When the map reflected the whole file up to this write, it takes the written votes and
    // stays current without reading anything back.
    VoteCache *cache = cache_.get();
    if (!cache || !knownBefore || !knownAfter || !whole)
        return;
    if (cache->device != before.st_dev || cache->inode != before.st_ino || cache->seenSize != before.st_size ||
        !sameTime(cache->seenMtime, before.st_mtim) || cache->offset != cache->seenSize ||
        after.st_size != before.st_size + bytes.size())
        return;
    for (const Pending &p : batch) {
        if (p.vote)
            apply(*p.vote, cache->votes);
    }
    cache->seenSize = after.st_size;
    cache->offset = after.st_size;
    cache->seenMtime = after.st_mtim;
}

QHash<QString, Telemetry::Vote> Telemetry::votesByTurnId()
{
    const std::lock_guard lock(cacheMutex_);
    const QByteArray path = QFile::encodeName(path_);
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    struct stat now {};
    if (fd < 0 || ::fstat(fd, &now) != 0) {
        if (fd >= 0)
            ::close(fd);
        cache_.reset();
        return {};
    }
    VoteCache *cache = cache_.get();
    const bool sameFile = cache && cache->device == now.st_dev && cache->inode == now.st_ino;
    if (sameFile && now.st_size == cache->seenSize && sameTime(now.st_mtim, cache->seenMtime)) {
        ::close(fd);
        return cache->answer();
    }
    if (!sameFile || now.st_size <= cache->seenSize) {
        // Replaced, truncated or rewritten in place: start over.
        cache_ = std::make_unique<VoteCache>();
        cache = cache_.get();
        cache->device = now.st_dev;
        cache->inode = now.st_ino;
    }
    // Grown: only the bytes after the last complete line seen are new.
    const QByteArray tail = readRange(fd, cache->offset, now.st_size);
    ::close(fd);
    const qsizetype complete = tail.lastIndexOf('\n') + 1;
    applyVoteLines(tail.left(complete), cache->votes);
    cache->offset += complete;
    cache->unfinished = tail.mid(complete);
    cache->seenSize = now.st_size;
    cache->seenMtime = now.st_mtim;
    return cache->answer();
}

} // namespace zd
