// The updater's package download: 100 MB over HTTPS from a loopback site, streamed to a file
// and hashed (sha256) on the way by UpdateInstaller::download, against `curl -o` of the same
// address followed by `sha256sum` of the file (the tools a person would use). Prints the ratio.
#include "RatioReporter.h"
#include "support/FakeHttpServer.h"
#include "support/TestCertificate.h"
#include "updates/UpdateInstaller.h"

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>

namespace {

// The package is 100 MiB, which is 104,857,600 bytes. The same count sets both the body size and
// the bytes-processed figure.
constexpr qint64 kPackageBytes = 100LL * 1024 * 1024;

// Holds one TLS loopback server that serves the package at a single path, together with the
// package's expected hash and a folder for the downloaded copies.
struct Site {
    zd::test::FakeHttpServer server{zd::test::FakeHttpServer::Tls{zd::test::TestCertificate::shared().certificateFile(),
                                                                  zd::test::TestCertificate::shared().keyFile()}};
    QString url = server.url(QStringLiteral("/downloads/Zadodeduv.zip"));
    QString sha256;
    QTemporaryDir folder;

    Site()
    {
        // The bytes follow a fixed formula of their index, so the package is the same on every run
        // (i = 0 gives 0). Every byte is written, so leaving the buffer uninitialised at first
        // does no harm.
        QByteArray package(kPackageBytes, Qt::Uninitialized);
        for (qint64 i = 0; i < kPackageBytes; ++i)
            package[i] = char((i * 2654435761u) >> 13);
        // This hex digest is passed to download as the expected hash and is also compared with the
        // start of sha256sum's output.
        sha256 = QString::fromLatin1(QCryptographicHash::hash(package, QCryptographicHash::Sha256).toHex());
        zd::test::FakeResponse reply;
        reply.body = package;
        reply.contentType = "application/zip";
        server.reply("GET", "/downloads/Zadodeduv.zip", reply);
    }

    // A function-local static builds the site once, on first use, and both benchmarks then share
    // it. Building and hashing the 100 MB package therefore happens before any timed region.
    static Site &shared()
    {
        static Site site;
        return site;
    }
};

using Clock = std::chrono::steady_clock;

void Download(benchmark::State &state)
{
    Site &site = Site::shared();
    zd::HttpRequest request;
    request.url = site.url;
    request.caFile = zd::test::TestCertificate::shared().certificateFile();
    // Only the one path is registered on the server, so redirects are not followed.
    request.followRedirects = false;
    const QString target = site.folder.filePath(QStringLiteral("package.zip"));
    for (auto _ : state) {
        // Only the download call sits between the two clock readings. The file is removed
        // afterwards, outside the timing, so each iteration writes a fresh file.
        const auto began = Clock::now();
        zd::UpdateInstaller::download(request, target, site.sha256, {}, {});
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - began).count());
        QFile::remove(target);
    }
    state.SetBytesProcessed(state.iterations() * kPackageBytes);
}

void CurlAndSha256sum(benchmark::State &state)
{
    Site &site = Site::shared();
    const QString target = site.folder.filePath(QStringLiteral("curl.zip"));
    for (auto _ : state) {
        const auto began = Clock::now();
        QProcess shell;
        // The script reads the certificate, target and address as $1 to $3 ("bench" fills $0), so
        // the paths are never spliced into the script text. The && runs sha256sum only after curl
        // succeeds.
        shell.start(QStringLiteral("/bin/bash"),
                    {QStringLiteral("-c"),
                     QStringLiteral("curl -s --cacert \"$1\" -o \"$2\" \"$3\" && sha256sum \"$2\""),
                     QStringLiteral("bench"), zd::test::TestCertificate::shared().certificateFile(), target, site.url});
        shell.waitForFinished(-1);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - began).count());
        // The check comes after the time is recorded. A failed exit or a digest that does not
        // match stops the benchmark with an error.
        if (shell.exitCode() != 0 || !shell.readAllStandardOutput().startsWith(site.sha256.toLatin1())) {
            state.SkipWithError("curl or sha256sum failed");
            break;
        }
        QFile::remove(target);
    }
    state.SetBytesProcessed(state.iterations() * kPackageBytes);
}

} // namespace

// Each benchmark runs five timed downloads and reports the manually recorded time. This setting
// produces the "/iterations:5/manual_time" suffix in the names that main matches.
BENCHMARK(Download)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(CurlAndSha256sum)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    // Each ratio row gives a label followed by the numerator and denominator benchmark names,
    // which must match the registered names exactly.
    return zd::bench::runWithRatios(
        argc, argv,
        {{"download and sha256 of 100 MB / curl -o and sha256sum", "Download/iterations:5/manual_time",
          "CurlAndSha256sum/iterations:5/manual_time"}});
}
