/*
 * Builds fixtures for update tests: zip packages made by the program's own zip writer, a real
 * executable's bytes, and a test base that serves a fake update site. The base builds its checker
 * on first use, with options that record launched installer scripts and quit calls instead of
 * acting on them. offer serves a signed version document and its package, then awaits one check.
 */
#include "UpdateTestSupport.h"

#include "listings/xlsx/ZipArchive.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

namespace zd::test {

QByteArray zipOf(const QMap<QString, QByteArray> &files)
{
    // The folder and its tree are deleted at the end of the function, after the archive bytes are
    // read.
    QTemporaryDir folder;
    for (auto it = files.begin(); it != files.end(); ++it)
        writeFile(folder.filePath(QStringLiteral("tree/") + it.key()), it.value());
    // The archive sits beside "tree", not inside it, so it is never zipped into itself.
    const QString archive = folder.filePath(QStringLiteral("package.zip"));
    ZipArchive::zip(folder.filePath(QStringLiteral("tree")), archive);
    return readFile(archive);
}

QByteArray elfProgram()
{
    return readFile(QStringLiteral("/usr/bin/true"));
}

UpdateSiteTest::UpdateSiteTest()
{
    writeFile(programFile(), "old");
}

UpdateChecker::Options UpdateSiteTest::options()
{
    UpdateChecker::Options o = updateSiteOptions(site, programFile(), workFolder());
    // A zero delay makes the checker call quit without waiting.
    o.quitDelay = std::chrono::milliseconds(0);
    o.launchInstaller = [this](const QString &script) { launched << script; };
    o.quit = [this] { ++quits; };
    return o;
}

UpdateChecker &UpdateSiteTest::checker()
{
    // Built once, so every later call within a test reuses the same checker and its state.
    if (!checker_)
        checker_ = std::make_unique<UpdateChecker>(options());
    return *checker_;
}

void UpdateSiteTest::serveDocument(const QByteArray &json)
{
    site.reply("GET", UpdateChecker::kVersionPath, FakeResponse::json(json));
}

void UpdateSiteTest::offer(const QByteArray &package)
{
    // The signature covers the same version and sha256 that the document states.
    const QJsonObject document{{QStringLiteral("version"), QStringLiteral("1.3.0")},
                               {QStringLiteral("notes"), QStringLiteral("Faster listings")},
                               {QStringLiteral("download_url"), packageUrl()},
                               {QStringLiteral("sha256"), sha256Of(package)},
                               {QStringLiteral("signature"), TestReleaseKey::shared().releaseSignatureOf(
                                                                 QStringLiteral("1.3.0"), sha256Of(package))}};
    serveDocument(QJsonDocument(document).toJson());
    FakeResponse reply;
    reply.body = package;
    reply.contentType = "application/zip";
    // This path must match the one in packageUrl, or the download is not served.
    site.reply("GET", "/downloads/Zadodeduv.zip", reply);
    await(checker().checkForUpdates());
}

} // namespace zd::test
