/*
 * Checks ModelDownloadTask, which fetches a file over HTTP into a partial file beside the
 * destination and replaces the destination only when the transfer completes, reporting fractional
 * progress through a callback. The fixture gives each test a temporary home with a models
 * directory and a FakeHttpServer, and download() runs a task on the calling thread. Failure cases
 * check the thrown error type and that the old destination is untouched. Resume cases seed the
 * partial file and its ".ifrange" validator, then check the Range and If-Range headers and the
 * finished file. A last test checks that a second task for the same destination fails while the
 * first runs, and that a stop keeps what arrived.
 */
#include "llm/ModelDownloadTask.h"

#include "support/FakeHttpServer.h"
#include "support/TempHome.h"
#include "support/TestPrinters.h"
#include "support/Wait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>
#include <thread>

using namespace std::chrono_literals;

namespace zd {
namespace {

using test::FakeHttpServer;
using test::FakeRequest;
using test::FakeResponse;

// Position-dependent bytes that each call rebuilds identically, so the expected file can be
// regenerated for comparison after a download.
QByteArray modelBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 131 + i / 251) & 0xff);
    return bytes;
}

// The ETag given here is what the task later sends as If-Range, as the resume test shows.
FakeResponse whole(const QByteArray &full, const QByteArray &etag)
{
    FakeResponse r = FakeResponse::text(full);
    r.contentType = "application/octet-stream";
    r.headers.emplace_back("ETag", etag);
    return r;
}

// What an object store does: Range with a matching If-Range gets the rest of the file.
FakeResponse servingRanges(const FakeRequest &req, const QByteArray &full, const QByteArray &etag)
{
    // With no Range, or an If-Range that differs from the current ETag, the whole file comes back
    // with 200.
    const QByteArray range = req.header("range");
    if (range.isEmpty() || req.header("if-range") != etag)
        return whole(full, etag);
    // The header has the form "bytes=N-": mid(6, size - 7) drops the six-character prefix and the
    // trailing dash, so "bytes=10000-" gives 10000.
    const qint64 from = range.mid(6, range.size() - 7).toLongLong();
    const QByteArray total = QByteArray::number(full.size());
    if (from >= full.size()) {
        FakeResponse r = FakeResponse::text("", 416);
        r.headers.emplace_back("Content-Range", "bytes */" + total);
        return r;
    }
    FakeResponse r = whole(full.mid(from), etag);
    r.status = 206;
    // For example, from 10000 of 65536 bytes gives "bytes 10000-65535/65536".
    r.headers.emplace_back("Content-Range", "bytes " + QByteArray::number(from) + "-" +
                                                QByteArray::number(full.size() - 1) + "/" + total);
    return r;
}

class ModelDownloadTaskTest : public test::TempHomeTest {
protected:
    // The task writes into models/, so the directory must exist before any download.
    ModelDownloadTaskTest() { QDir().mkpath(homeFile(QStringLiteral("models"))); }

    QString destination() const { return homeFile(QStringLiteral("models/zadodeduv-mini.gguf")); }
    // Computed with the task's own function, so tests inspect exactly the file the task writes.
    QString part() const { return ModelDownloadTask::partialPath(destination()); }

    // Idle and total limits default to 5 s and 20 s; the failure cases pass smaller ones to
    // trigger time-outs.
    HttpRequest request(std::chrono::milliseconds idle = 5000ms, std::chrono::milliseconds total = 20000ms) const
    {
        HttpRequest r;
        r.url = server.url(QStringLiteral("/zadodeduv-mini.gguf"));
        r.timeout = idle;
        r.totalTimeout = total;
        return r;
    }

    void download(const HttpRequest &r, std::vector<double> *progress = nullptr)
    {
        // With no vector given, progress reports are simply dropped.
        ModelDownloadTask task(r, destination(), [progress](double f) {
            if (progress)
                progress->push_back(f);
        });
        task.run();
    }

    FakeHttpServer server;
};

// The old destination content must survive until the transfer completes. Afterwards the partial
// file and its ".ifrange" file are gone, and progress rises strictly, starting at 0 or more and
// ending at exactly 1.0.
TEST_F(ModelDownloadTaskTest, ReportsProgressAndReplacesTheFileOnlyWhenComplete)
{
    const QByteArray full = modelBytes(300 * 1024);
    test::writeFile(destination(), "old model");
    server.reply("GET", "/zadodeduv-mini.gguf", whole(full, "\"v1\""));

    std::vector<double> progress;
    download(request(), &progress);

    EXPECT_EQ(test::readFile(destination()), full);
    EXPECT_FALSE(QFileInfo::exists(part()));
    EXPECT_FALSE(QFileInfo::exists(part() + QStringLiteral(".ifrange")));
    ASSERT_GE(progress.size(), 3u);
    for (size_t i = 1; i < progress.size(); ++i)
        EXPECT_GT(progress[i], progress[i - 1]);
    EXPECT_GE(progress.front(), 0.0);
    EXPECT_DOUBLE_EQ(progress.back(), 1.0);
}

// Two raw chunks with no stated total give the task nothing to divide by, so the callback is never
// called while the file is still written whole.
TEST_F(ModelDownloadTaskTest, UnknownLengthGivesNoProgressButCompletes)
{
    FakeResponse r;
    r.contentType = "application/octet-stream";
    r.chunks = {QByteArray(40000, 'a'), QByteArray(40000, 'b')};
    server.reply("GET", "/zadodeduv-mini.gguf", r);

    std::vector<double> progress;
    download(request(), &progress);

    EXPECT_EQ(test::readFile(destination()), QByteArray(40000, 'a') + QByteArray(40000, 'b'));
    EXPECT_TRUE(progress.empty());
}

// serve registers the replies, idle and total go to request(), and check inspects the thrown
// exception; PrintTo gives gtest the case name in failure output.
struct FailureCase {
    const char *name;
    std::function<void(FakeHttpServer &)> serve;
    std::chrono::milliseconds idle;
    std::chrono::milliseconds total;
    std::function<void(const std::exception_ptr &)> check;
    friend void PrintTo(const FailureCase &c, std::ostream *os) { *os << c.name; }
};

class ModelDownloadFailureTest : public ModelDownloadTaskTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ModelDownloadFailureTest, FailsAndLeavesTheExistingFileInPlace)
{
    test::writeFile(destination(), "old model");
    GetParam().serve(server);

    std::exception_ptr error;
    try {
        download(request(GetParam().idle, GetParam().total));
    } catch (...) {
        error = std::current_exception();
    }
    ASSERT_TRUE(error) << "the download should have failed";
    GetParam().check(error);
    EXPECT_EQ(test::readFile(destination()), QByteArray("old model"));
}

// A non-2xx status arrives as a ModelDownloadError with domain "ModelDownload", the status as code
// and "HTTP <status>" as description; any other std::exception fails the test.
void expectHttpStatus(const std::exception_ptr &error, int status)
{
    try {
        std::rethrow_exception(error);
    } catch (const ModelDownloadError &e) {
        EXPECT_EQ(e.domain(), QStringLiteral("ModelDownload"));
        EXPECT_EQ(e.code(), status);
        EXPECT_EQ(e.description(), QStringLiteral("HTTP ") + QString::number(status));
    } catch (const std::exception &e) {
        ADD_FAILURE() << "unexpected error: " << describeError(e).toStdString();
    }
}

// Transport failures and time-outs arrive as HttpError, so only the kind is compared.
void expectHttpError(const std::exception_ptr &error, HttpError::Kind kind)
{
    try {
        std::rethrow_exception(error);
    } catch (const HttpError &e) {
        EXPECT_EQ(e.kind(), kind) << e.describe().toStdString();
    } catch (const std::exception &e) {
        ADD_FAILURE() << "unexpected error: " << describeError(e).toStdString();
    }
}

// Covers 404 and 403 statuses, a redirect to plain http, a stall beyond the idle limit and a slow
// transfer beyond the total limit; the last lambda turns each case's name into the test name.
INSTANTIATE_TEST_SUITE_P(
    Cases, ModelDownloadFailureTest,
    ::testing::Values(
        FailureCase{
            "NotFound",
            [](FakeHttpServer &s) { s.reply("GET", "/zadodeduv-mini.gguf", FakeResponse::text("no such key", 404)); },
            5000ms, 20000ms, [](const std::exception_ptr &e) { expectHttpStatus(e, 404); }},
        FailureCase{"Forbidden",
                    [](FakeHttpServer &s) { s.reply("GET", "/zadodeduv-mini.gguf", FakeResponse::text("", 403)); },
                    5000ms, 20000ms, [](const std::exception_ptr &e) { expectHttpStatus(e, 403); }},
        // Redirects are followed to https only: the plain-http target is never fetched.
        FailureCase{"RedirectToPlainHttp",
                    [](FakeHttpServer &s) {
                        // The redirect target is on the same plain-http fake server, so following
                        // it would mean fetching over plain http; any HttpError counts as success.
                        s.reply("GET", "/zadodeduv-mini.gguf",
                                FakeResponse::redirect(s.url(QStringLiteral("/elsewhere")).toUtf8()));
                        s.reply("GET", "/elsewhere", FakeResponse::text("plain"));
                    },
                    5000ms, 20000ms,
                    [](const std::exception_ptr &e) {
                        try {
                            std::rethrow_exception(e);
                        } catch (const HttpError &) {
                        } catch (const std::exception &other) {
                            ADD_FAILURE() << describeError(other).toStdString();
                        }
                    }},
        FailureCase{"NoDataForTheIdleTimeout",
                    [](FakeHttpServer &s) {
                        // 1000 bytes, then 5 s of silence: the 300 ms idle limit fires first and
                        // gives TimedOut.
                        FakeResponse r;
                        r.chunks = {QByteArray(1000, 'x')};
                        r.stallAfterChunks = 5000ms;
                        s.reply("GET", "/zadodeduv-mini.gguf", r);
                    },
                    300ms, 20000ms, [](const std::exception_ptr &e) { expectHttpError(e, HttpError::TimedOut); }},
        // Data keeps arriving, but the whole transfer may not take longer than the total limit.
        FailureCase{"SlowerThanTheTotalTimeout",
                    [](FakeHttpServer &s) {
                        // 40 chunks at 50 ms apart take about 2 s. Each gap stays under the 1000
                        // ms idle limit, so only the 400 ms total limit can end the transfer.
                        FakeResponse r;
                        r.chunks = std::vector<QByteArray>(40, QByteArray(100, 'x'));
                        r.chunkDelay = 50ms;
                        s.reply("GET", "/zadodeduv-mini.gguf", r);
                    },
                    1000ms, 400ms, [](const std::exception_ptr &e) { expectHttpError(e, HttpError::TimedOut); }}),
    [](const ::testing::TestParamInfo<FailureCase> &info) { return std::string(info.param.name); });

// The first run gets up to 200 KiB, then loses the connection, and throws HttpError, leaving no
// destination but a prefix in the partial file. The second run asks for the rest with Range and
// the first answer's ETag as If-Range, gets 206, and completes with a single request.
TEST_F(ModelDownloadTaskTest, ABrokenTransferIsResumedWithRange)
{
    const QByteArray full = modelBytes(300 * 1024);
    FakeResponse broken;
    broken.contentType = "application/octet-stream";
    broken.headers.emplace_back("ETag", "\"v1\"");
    broken.chunks = {full.left(100 * 1024), full.mid(100 * 1024, 100 * 1024)};
    broken.stallAfterChunks = 20ms; // then the connection drops mid-body
    server.reply("GET", "/zadodeduv-mini.gguf", broken);

    EXPECT_THROW(download(request()), HttpError);
    EXPECT_FALSE(QFileInfo::exists(destination()));
    // The kept size may be anything from 1 byte to 200 KiB, but whatever was kept must be an exact
    // prefix of the file.
    const qint64 kept = QFileInfo(part()).size();
    ASSERT_GT(kept, 0);
    ASSERT_LE(kept, 200 * 1024);
    EXPECT_EQ(test::readFile(part()), full.left(kept));

    // Clearing makes the request count below cover only the resumed run.
    server.clearRequests();
    server.on("GET", "/zadodeduv-mini.gguf",
              [&](const FakeRequest &req) { return servingRanges(req, full, "\"v1\""); });
    std::vector<double> progress;
    download(request(), &progress);

    EXPECT_EQ(test::readFile(destination()), full);
    EXPECT_FALSE(QFileInfo::exists(part()));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("range"), "bytes=" + QByteArray::number(kept) + "-");
    EXPECT_EQ(requests[0].header("if-range"), QByteArray("\"v1\""));
    // Progress counts over the whole file, so it starts where the kept part ends.
    ASSERT_FALSE(progress.empty());
    // For example, 100 KiB kept of 300 KiB puts the first report near 0.333.
    EXPECT_NEAR(progress.front(), double(kept) / double(full.size()), 0.01);
    EXPECT_DOUBLE_EQ(progress.back(), 1.0);
}

// The partial file holds the first kept bytes of the current file followed by 8 KiB of 'z' junk,
// so a kept count above 64 KiB puts junk past the file's real end.
struct ResumeCase {
    const char *name;
    qsizetype kept;     // bytes in the `.part`: the file's first ones (and junk past its end)
    bool validatorKept; // whether the first answer's ETag was kept beside it
    // The server's answer; `full` is the file it serves now.
    std::function<FakeResponse(const FakeRequest &, const QByteArray &full)> answer;
    int requests; // how many requests the run makes
    bool firstAsksForRange;
    friend void PrintTo(const ResumeCase &c, std::ostream *os) { *os << c.name; }
};

class ModelDownloadResumeTest : public ModelDownloadTaskTest, public ::testing::WithParamInterface<ResumeCase> {};

TEST_P(ModelDownloadResumeTest, EndsWithTheWholeFile)
{
    const ResumeCase &c = GetParam();
    const QByteArray full = modelBytes(64 * 1024);
    // Kept 10000 gives a correct prefix; 70 KiB gives the whole 64 KiB file plus 6 KiB of junk.
    test::writeFile(part(), (full + QByteArray(8 * 1024, 'z')).left(c.kept));
    if (c.validatorKept)
        test::writeFile(part() + QStringLiteral(".ifrange"), "\"v1\"");
    server.on("GET", "/zadodeduv-mini.gguf", [&](const FakeRequest &req) { return c.answer(req, full); });

    download(request());

    EXPECT_EQ(test::readFile(destination()), full);
    EXPECT_FALSE(QFileInfo::exists(part()));
    const auto requests = server.requests();
    ASSERT_EQ(static_cast<int>(requests.size()), c.requests);
    // Whether the first request asked for a range depends on the case; any second request must be
    // a plain whole-file GET.
    EXPECT_EQ(!requests[0].header("range").isEmpty(), c.firstAsksForRange);
    if (requests.size() > 1) {
        EXPECT_TRUE(requests[1].header("range").isEmpty()) << "a start over asks for the whole file";
    }
}

// ServerSendsTheRest resumes with one ranged request. PartAlreadyWholeGets416 has a part of
// exactly 65536 bytes, so the 416 confirms it is complete and no second request is made.
// PartLongerThanTheFileGets416 holds 71680 bytes; the 416's total shows the part is too long, so
// the task starts over. NoValidatorKept asks for no range.
INSTANTIATE_TEST_SUITE_P(
    Cases, ModelDownloadResumeTest,
    ::testing::Values(
        ResumeCase{"ServerSendsTheRest", 10000, true,
                   [](const FakeRequest &r, const QByteArray &full) { return servingRanges(r, full, "\"v1\""); }, 1,
                   true},
        // The file changed on the server (If-Range no longer matches): 200 with the new file.
        ResumeCase{"ServerAnswers200", 10000, true,
                   [](const FakeRequest &, const QByteArray &full) { return whole(full, "\"v2\""); }, 1, true},
        ResumeCase{"PartAlreadyWholeGets416", 64 * 1024, true,
                   [](const FakeRequest &r, const QByteArray &full) { return servingRanges(r, full, "\"v1\""); }, 1,
                   true},
        ResumeCase{"PartLongerThanTheFileGets416", 70 * 1024, true,
                   [](const FakeRequest &r, const QByteArray &full) { return servingRanges(r, full, "\"v1\""); }, 2,
                   true},
        ResumeCase{"RangeStartsElsewhere", 10000, true,
                   [](const FakeRequest &r, const QByteArray &full) {
                       // Only the first request carries a Range, and this answer's 206 starts at
                       // 5000 instead of the 10000 asked for, so the task must not append it and
                       // starts over with a whole-file request.
                       if (r.header("range").isEmpty())
                           return whole(full, "\"v1\"");
                       FakeResponse n = whole(full.mid(5000), "\"v1\"");
                       n.status = 206;
                       n.headers.emplace_back("Content-Range", "bytes 5000-65535/65536");
                       return n;
                   },
                   2, true},
        // Without a validator nothing proves the kept bytes belong to this file.
        ResumeCase{"NoValidatorKept", 10000, false,
                   [](const FakeRequest &r, const QByteArray &full) { return servingRanges(r, full, "\"v1\""); }, 1,
                   false}),
    [](const ::testing::TestParamInfo<ResumeCase> &info) { return std::string(info.param.name); });

// The first task runs on another thread through 100 slow chunks. Once its partial file has data, a
// second task for the same destination must fail with a "File" error without sending a request.
// The stop then makes the first task throw Cancelled, leaving no destination but a non-empty
// partial file.
TEST_F(ModelDownloadTaskTest, OneDownloadPerFileAndAStopKeepsWhatArrived)
{
    FakeResponse slow;
    slow.contentType = "application/octet-stream";
    slow.headers.emplace_back("ETag", "\"v1\"");
    slow.chunks = std::vector<QByteArray>(100, QByteArray(1000, 'x'));
    slow.chunkDelay = 50ms;
    server.reply("GET", "/zadodeduv-mini.gguf", slow);

    std::stop_source stop;
    std::exception_ptr firstError;
    std::thread first([&] {
        try {
            ModelDownloadTask(request(), destination(), {}).run(stop.get_token());
        } catch (...) {
            firstError = std::current_exception();
        }
    });
    // Waiting for bytes in the partial file ensures the first task holds the destination before
    // the second one starts.
    EXPECT_TRUE(test::waitUntil([&] { return QFileInfo(part()).size() > 0; }));

    try {
        ModelDownloadTask(request(), destination(), {}).run();
        ADD_FAILURE() << "a second download to the same file ran";
    } catch (const Error &e) {
        EXPECT_EQ(e.domain(), QStringLiteral("File"));
    }

    stop.request_stop();
    first.join();
    ASSERT_TRUE(firstError);
    EXPECT_THROW(std::rethrow_exception(firstError), Cancelled);
    EXPECT_FALSE(QFileInfo::exists(destination()));
    EXPECT_GT(QFileInfo(part()).size(), 0);
    // One request in total proves the second task failed before reaching the server.
    EXPECT_EQ(server.requestCount(), 1);
}

} // namespace
} // namespace zd
