/*
 * Tests a JSON-lines log that writes one record per line to a file under a temporary home and
 * reads votes back from that file. Each test builds a Telemetry on path() and records votes, turns
 * or probes. It then calls flush(), or lets the destructor write, before reading the raw file with
 * lines() and parsing each line with object(). The read-back tests also change the file behind the
 * logger, with append() or by rewriting it, and check that votesByTurnId() follows those changes.
 */
#include "core/telemetry/Telemetry.h"
#include "support/TempHome.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using zd::Telemetry;
using zd::test::fileMode;
using zd::test::readFile;

namespace {

// Splits on line feeds and drops only the empty piece after a final line feed, so "a\nb\n" gives
// two entries while a last line without a line feed is still kept.
QList<QByteArray> lines(const QString &path)
{
    QList<QByteArray> result = readFile(path).split('\n');
    if (!result.isEmpty() && result.last().isEmpty())
        result.removeLast();
    return result;
}

// Text that is not a JSON object gives an empty object, so a bad line shows up as missing keys
// rather than a thrown error.
QJsonObject object(const QByteArray &line)
{
    return QJsonDocument::fromJson(line).object();
}

// Adds raw bytes with no line feed of its own, as a second writer would; the ASSERT_TRUE returns
// only from this helper, not from the calling test.
void append(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write(bytes);
}

class TelemetryTest : public zd::test::TempHomeTest {
protected:
    // Each test gets a fresh temporary home, so the file does not exist until the first write.
    QString path() const { return homeFile(QStringLiteral("Library/Application Support/Zadodeduv/turns.jsonl")); }
};

} // namespace

TEST_F(TelemetryTest, VoteLineHasExactlyItsMembersInKeyOrder)
{
    Telemetry log(path());
    log.recordVote(QStringLiteral("t/1"), Telemetry::Vote::Up);
    log.recordVote(QStringLiteral("t2"), Telemetry::Vote::Down, QStringLiteral("cleared"));
    log.flush();
    const auto written = lines(path());
    ASSERT_EQ(written.size(), 2);
    // Pins the whole first line: members in the order kind, ts, turn_id, vote, a UTC timestamp
    // with milliseconds, and no note member. The slash in the id may be written escaped or plain.
    static const QRegularExpression vote(QStringLiteral(
        R"(^\{"kind":"vote","ts":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z","turn_id":"t(\\?/)1","vote":"up"\}$)"));
    EXPECT_TRUE(vote.match(QString::fromUtf8(written[0])).hasMatch()) << written[0].toStdString();
    // QJsonObject::keys() returns sorted keys, so this checks which members the second line has,
    // including the note, and not their order.
    EXPECT_EQ(object(written[1]).keys(), (QStringList{"kind", "note", "ts", "turn_id", "vote"}));
    // Mode 0600 means that only the owner may read and write the file.
    EXPECT_EQ(fileMode(path()), 0600u);
}

TEST_F(TelemetryTest, TurnAndProbeRecordsLeaveOutWhatIsAbsent)
{
    Telemetry log(path());
    // The two nullopt members are left out of the written line, as the key list checked below
    // shows.
    log.recordTurn({QStringLiteral("t1"), QStringLiteral("你好"), QStringLiteral("deepseek"),
                    Telemetry::MatchKind::LlmAgent, std::nullopt, false, 3, 1200, 42, std::nullopt});
    // MatchKind::None writes no matched member, and the error text is written as given.
    log.recordTurn({QStringLiteral("t2"), QStringLiteral("p"), QStringLiteral("zadodeduv-cloud"),
                    Telemetry::MatchKind::None, QStringLiteral("count"), false, 0, 5, 0, QStringLiteral("boom")});
    Telemetry::ExtractorProbe probe{
        QStringLiteral("ebay"), QStringLiteral("orders"),         QStringLiteral("ok"), 0, QStringLiteral("https://x"),
        QStringLiteral("page"), QStringList{QStringLiteral(".a")}};
    log.recordExtractorProbe(probe);
    // With this status the text sample and candidate selectors are written, while the "ok" probe
    // above leaves both out; the 300-character sample comes back as 280 characters.
    probe.status = QStringLiteral("selector-miss-fallback-ok");
    probe.textSample = QString(300, QLatin1Char('x'));
    log.recordExtractorProbe(probe);
    log.flush();

    const auto written = lines(path());
    ASSERT_EQ(written.size(), 4);
    const QJsonObject model = object(written[0]);
    EXPECT_EQ(model.value(QStringLiteral("matched")).toString(), QStringLiteral("llmAgent"));
    EXPECT_FALSE(model.contains(QStringLiteral("route_label")));
    EXPECT_FALSE(model.contains(QStringLiteral("error")));
    EXPECT_EQ(model.value(QStringLiteral("llm_rounds")), QJsonValue(3));
    EXPECT_EQ(model.value(QStringLiteral("prompt")).toString(), QStringLiteral("你好"));
    EXPECT_EQ(model.keys(), (QStringList{"direct_answer", "kind", "latency_ms", "llm_rounds", "matched", "prompt",
                                         "provider_id", "response_chars", "ts", "turn_id"}));
    const QJsonObject failed = object(written[1]);
    EXPECT_FALSE(failed.contains(QStringLiteral("matched")));
    EXPECT_EQ(failed.value(QStringLiteral("error")).toString(), QStringLiteral("boom"));

    EXPECT_FALSE(object(written[2]).contains(QStringLiteral("text_sample")));
    EXPECT_FALSE(object(written[2]).contains(QStringLiteral("candidate_selectors")));
    EXPECT_EQ(object(written[3]).value(QStringLiteral("text_sample")).toString().size(), 280);
    EXPECT_EQ(object(written[3]).value(QStringLiteral("candidate_selectors")).toArray(),
              QJsonArray{QStringLiteral(".a")});
    EXPECT_EQ(object(written[3]).value(QStringLiteral("kind")).toString(), QStringLiteral("extractor_probe"));
}

TEST_F(TelemetryTest, ConcurrentWritersProduceWholeCompleteLines)
{
    constexpr int kThreads = 4;
    // 4 threads of 2500 give 10000 records. Odd i go through recordVote and even i through
    // appendJSONLine with a 200-character non-ASCII prompt, so any line split or mixed with
    // another would fail to parse.
    constexpr int kPerThread = 2500;
    {
        Telemetry log(path());
        std::vector<std::thread> writers;
        for (int t = 0; t < kThreads; ++t) {
            writers.emplace_back([&log, t] {
                for (int i = 0; i < kPerThread; ++i) {
                    const QString id = QString::number(t) + QLatin1Char('-') + QString::number(i);
                    if (i % 2)
                        log.recordVote(id, Telemetry::Vote::Down);
                    else
                        log.appendJSONLine({{QStringLiteral("kind"), QJsonValue(QStringLiteral("turn"))},
                                            {QStringLiteral("turn_id"), QJsonValue(id)},
                                            {QStringLiteral("prompt"), QJsonValue(QString(200, QChar(0x5b57)))}});
                }
            });
        }
        for (auto &w : writers)
            w.join();
        // No flush: the destructor must write whatever is still queued.
    }
    const auto written = lines(path());
    // No record may be lost or merged into another line.
    ASSERT_EQ(written.size(), kThreads * kPerThread);
    QSet<QString> ids;
    for (const QByteArray &line : written) {
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << line.left(80).toStdString();
        ids.insert(doc.object().value(QStringLiteral("turn_id")).toString());
    }
    // Distinct ids show that no line was written twice.
    EXPECT_EQ(ids.size(), kThreads * kPerThread);
}

TEST_F(TelemetryTest, VotesReadBackLastWinsAndSkipsOtherLines)
{
    Telemetry log(path());
    EXPECT_TRUE(log.votesByTurnId().isEmpty()) << "no file, no votes";
    log.recordVote(QStringLiteral("a"), Telemetry::Vote::Up);
    // The last vote for a turn wins, so "a" ends as Down.
    log.recordVote(QStringLiteral("a"), Telemetry::Vote::Down);
    // A vote taken back (the opposite vote with the note "cleared") leaves the turn without one;
    // a later vote counts again.
    log.recordVote(QStringLiteral("b"), Telemetry::Vote::Up);
    // Down with the note "cleared" after Up removes the vote for "b".
    log.recordVote(QStringLiteral("b"), Telemetry::Vote::Down, QStringLiteral("cleared"));
    // A "cleared" note with nothing to clear leaves "e" without a vote; the later Up with a
    // different note counts normally.
    log.recordVote(QStringLiteral("e"), Telemetry::Vote::Down, QStringLiteral("cleared"));
    log.recordVote(QStringLiteral("e"), Telemetry::Vote::Up, QStringLiteral("other note"));
    log.flush();
    // Every appended line must be skipped: text that is not JSON, an unknown vote value, a record
    // of another kind, a numeric turn_id, a blank line, and a "cleared" line whose vote value is
    // invalid, which therefore leaves "a" at Down.
    append(
        path(),
        "not json\n{\"kind\":\"vote\",\"turn_id\":\"c\",\"vote\":\"meh\"}\n"
        "{\"kind\":\"turn\",\"turn_id\":\"d\",\"vote\":\"up\"}\n{\"kind\":\"vote\",\"turn_id\":5,\"vote\":\"up\"}\n\n"
        "{\"kind\":\"vote\",\"turn_id\":\"a\",\"vote\":\"bad\",\"note\":\"cleared\"}\n");
    const auto expectVotes = [](Telemetry &reader) {
        const auto votes = reader.votesByTurnId();
        EXPECT_EQ(votes.size(), 2);
        EXPECT_EQ(votes.value(QStringLiteral("a")), Telemetry::Vote::Down);
        EXPECT_EQ(votes.value(QStringLiteral("e")), Telemetry::Vote::Up);
    };
    expectVotes(log);
    // A fresh reader parses the whole file and must reach the same map as the logger that saw its
    // own writes.
    Telemetry another(path()); // reads the whole file
    expectVotes(another);
}

TEST_F(TelemetryTest, ReadBackFollowsOwnWritesAndChangesBehindItsBack)
{
    Telemetry log(path());
    log.recordVote(QStringLiteral("a"), Telemetry::Vote::Up);
    log.flush();
    EXPECT_EQ(log.votesByTurnId().value(QStringLiteral("a")), Telemetry::Vote::Up);

    // Our own later writes.
    log.recordVote(QStringLiteral("a"), Telemetry::Vote::Down);
    log.recordVote(QStringLiteral("b"), Telemetry::Vote::Up);
    log.flush();
    EXPECT_EQ(log.votesByTurnId().value(QStringLiteral("a")), Telemetry::Vote::Down);
    EXPECT_EQ(log.votesByTurnId().size(), 2);

    // Another writer appends, first half a line, then the rest.
    append(path(), "{\"kind\":\"vote\",\"turn_id\":\"c\",");
    // Half a record without a line feed is not valid JSON and adds nothing.
    EXPECT_FALSE(log.votesByTurnId().contains(QStringLiteral("c")));
    append(path(), "\"vote\":\"down\"}\n");
    EXPECT_EQ(log.votesByTurnId().value(QStringLiteral("c")), Telemetry::Vote::Down);
    // A last line without its line feed counts, until it turns out to be no line at all.
    append(path(), "{\"kind\":\"vote\",\"turn_id\":\"g\",\"vote\":\"up\"}");
    EXPECT_EQ(log.votesByTurnId().value(QStringLiteral("g")), Telemetry::Vote::Up);
    // Once "x\n" turns that tail into invalid JSON, the earlier result for "g" must be dropped, so
    // the reader has to look at that tail again rather than keep what it parsed before.
    append(path(), "x\n");
    EXPECT_FALSE(log.votesByTurnId().contains(QStringLiteral("g")));
    log.recordVote(QStringLiteral("c"), Telemetry::Vote::Up);
    log.flush();
    EXPECT_EQ(log.votesByTurnId().value(QStringLiteral("c")), Telemetry::Vote::Up);
    log.recordVote(QStringLiteral("c"), Telemetry::Vote::Down, QStringLiteral("cleared"));
    log.flush();
    EXPECT_FALSE(log.votesByTurnId().contains(QStringLiteral("c")));

    // The file is replaced by a shorter one, then rewritten in place with the same size.
    zd::test::writeFile(path(), "{\"kind\":\"vote\",\"turn_id\":\"z\",\"vote\":\"up\"}\n");
    auto votes = log.votesByTurnId();
    EXPECT_EQ(votes.size(), 1);
    EXPECT_EQ(votes.value(QStringLiteral("z")), Telemetry::Vote::Up);
    {
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        const QDateTime before = file.fileTime(QFileDevice::FileModificationTime);
        // This line has the same length as the "z" line, so the file size stays the same. The
        // invalid value "dn" must still replace "z", and the modification time is moved forward so
        // that the rewrite can be seen.
        file.write("{\"kind\":\"vote\",\"turn_id\":\"y\",\"vote\":\"dn\"}\n");
        file.flush();
        // A rewrite a moment later: the clock's granularity could leave the time unchanged.
        ASSERT_TRUE(file.setFileTime(before.addSecs(1), QFileDevice::FileModificationTime));
    }
    EXPECT_TRUE(log.votesByTurnId().isEmpty());

    // With the file gone there are no votes, and the next write creates the file again with mode
    // 0600.
    QFile::remove(path());
    EXPECT_TRUE(log.votesByTurnId().isEmpty());
    log.recordVote(QStringLiteral("n"), Telemetry::Vote::Up);
    log.flush();
    EXPECT_EQ(log.votesByTurnId().size(), 1);
    EXPECT_EQ(fileMode(path()), 0600u);
}
