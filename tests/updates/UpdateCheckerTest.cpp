/*
 * Tests UpdateChecker against the fake update site of UpdateSiteTest: version ordering, progress
 * text and document parsing as static functions, then checking, refusing, cancelling and
 * installing through real checkers. The fixture supplies serveDocument, offer, packageUrl, the
 * launched list and the quits counter, so no real installer runs; the tests read those to see
 * whether one would have started. A refused install must leave the old program, the bin folder and
 * the work folder as they were, which leftovers checks.
 */
#include "UpdateTestSupport.h"

#include "core/Error.h"
#include "support/TestPrinters.h"
#include "updates/ReleaseSignature.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

using zd::UpdateChecker;
using zd::test::FakeRequest;
using zd::test::FakeResponse;

namespace {

class UpdateCheckerTest : public zd::test::UpdateSiteTest {
protected:
    // Everything the install left in the program's folder and the work folder.
    QStringList leftovers() const
    {
        // The bin folder should hold only the program; work-folder names get an "update/" prefix
        // and hidden entries are listed there too, so a leftover dotfile also shows up.
        QStringList names = QDir(homeFile(QStringLiteral("bin"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        for (const QString &name : QDir(workFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
            names << QStringLiteral("update/") + name;
        return names;
    }
};

// Only dotted decimal versions have an order: anything else is never newer, either way round
// (dropping what is no number once put 1.3.0-beta.1 above 1.3.0).
TEST(UpdateVersionTest, IsNewerComparesDottedDecimalsOnly)
{
    struct Case {
        const char *server;
        const char *current;
        bool newer;
    };
    // Components compare as numbers, not text: 1.10 and 1.010 are both above 1.9 (10 > 9), 1.2 and
    // 1.2.0 are equal both ways, and numbers beyond 64 bits still compare; an empty or non-dotted
    // current version is never below anything.
    const Case cases[] = {
        {"1.10", "1.9", true},
        {"1.2", "1.2.0", false},
        {"1.2.0", "1.2", false},
        {"1.2.1", "1.2", true},
        {"1.2", "1.2.1", false},
        {"0.0.1", "0.0.0", true},
        {"0.0.0", "0.0.0", false},
        {"1.010", "1.9", true},
        {"01.2", "1.2", false},
        {"99999999999999999999", "1", true},
        {"18446744073709551617", "18446744073709551616", true},
        {"1.3.0-beta.1", "1.3.0", false},
        {"0.1.0-rc.2", "0.1.1", false},
        {"v0.0.9", "0.1.0", false},
        {"2.0-beta", "1.9.9", false},
        {"1.x.3", "1.2", false},
        {"1..2", "1.1", false},
        {"2.0.", "1", false},
        {" 2.0", "1", false},
        {"+2", "1", false},
        {"-1", "0", false},
        {"\uFF12.0", "1", false}, // a full-width digit
        {"", "", false},
        {"1.2.3", "", false},
        {"2.0", "1.0-dev", false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(UpdateChecker::isNewer(QString::fromUtf8(c.server), QString::fromUtf8(c.current)), c.newer)
            << c.server << " against " << c.current;
    }
    // Dotted decimal means runs of ASCII digits joined by single dots, with nothing before, after
    // or in between.
    for (const char *dotted : {"1", "0.0.0", "1.4.2", "2026.01.13"})
        EXPECT_TRUE(UpdateChecker::isDottedDecimal(QString::fromUtf8(dotted))) << dotted;
    for (const char *other : {"", ".", "1.", ".1", "1.3.0-beta.1", "v1.0", "1.0 ", "1,0"})
        EXPECT_FALSE(UpdateChecker::isDottedDecimal(QString::fromUtf8(other))) << other;
}

TEST(UpdateVersionTest, ProgressTextInMebibytes)
{
    // 3670016 bytes is 3.5 MiB (3.5 × 1048576); a total of -1 or 0 counts as unknown and only the
    // count is shown.
    EXPECT_EQ(UpdateChecker::progressText(3670016, -1), QStringLiteral("下载中 3.5 MB"));
    EXPECT_EQ(UpdateChecker::progressText(3670016, 0), QStringLiteral("下载中 3.5 MB"));
    // 5242880 and 10485760 bytes are 5 and 10 MiB, each shown with one decimal.
    EXPECT_EQ(UpdateChecker::progressText(5242880, 10485760), QStringLiteral("下载中 5.0 / 10.0 MB"));
    // A known total of one byte rounds to 0.0 just like the count.
    EXPECT_EQ(UpdateChecker::progressText(0, 1), QStringLiteral("下载中 0.0 / 0.0 MB"));
}

TEST(UpdateVersionTest, DocumentMembersAndDefaults)
{
    const QString fallback = QStringLiteral("https://site.example/downloads/Zadodeduv.zip");
    // 64 upper-case hex digits; parse lowers them, as the check below shows.
    const QString hash = QString(64, QLatin1Char('A'));
    const QByteArray signature(64, '\x5a');
    // The unknown member "x" is ignored rather than failing the parse; the signature travels as
    // base64 and comes back as the raw 64 bytes.
    auto full = zd::VersionDocument::parse(QStringLiteral(R"({"version":"1.4.2","notes":"n","download_url":)"
                                                          R"("https://site.example/p.zip","sha256":"%1",)"
                                                          R"("signature":"%2","x":1})")
                                               .arg(hash, QString::fromLatin1(signature.toBase64()))
                                               .toUtf8(),
                                           fallback);
    ASSERT_TRUE(full);
    EXPECT_EQ(full->version, QStringLiteral("1.4.2"));
    EXPECT_EQ(full->notes, QStringLiteral("n"));
    EXPECT_EQ(full->downloadUrl, QStringLiteral("https://site.example/p.zip"));
    EXPECT_EQ(full->sha256, hash.toLower());
    EXPECT_EQ(full->signature, signature);

    // Members of the wrong type fall back: version to "0.0.0", notes to empty, the missing URL to
    // the fallback; a three-character sha256 counts as absent, and so does a numeric signature.
    auto sparse = zd::VersionDocument::parse(R"({"version":7,"notes":null,"sha256":"abc","signature":7})", fallback);
    ASSERT_TRUE(sparse);
    EXPECT_EQ(sparse->version, QStringLiteral("0.0.0"));
    EXPECT_EQ(sparse->notes, QString());
    EXPECT_EQ(sparse->downloadUrl, fallback);
    EXPECT_EQ(sparse->sha256, std::nullopt);
    EXPECT_EQ(sparse->signature, std::nullopt);
    // A signature that is no base64 is kept as one that no key accepts, not as a missing one.
    auto garbled = zd::VersionDocument::parse(R"({"signature":"not base64!"})", fallback);
    ASSERT_TRUE(garbled);
    EXPECT_EQ(garbled->signature, QByteArray());

    // Only a JSON object parses; an array or a page that is no JSON gives nullopt.
    EXPECT_EQ(zd::VersionDocument::parse("[1]", fallback), std::nullopt);
    EXPECT_EQ(zd::VersionDocument::parse("<html>Not Found</html>", fallback), std::nullopt);
}

TEST_F(UpdateCheckerTest, CheckPublishesTheDocumentAndOffersOnlyANewerVersion)
{
    // The fixture's checker runs as version 1.2.0.
    EXPECT_EQ(checker().currentVersion(), QStringLiteral("1.2.0"));
    // 1.2 equals 1.2.0, so nothing is offered, yet every field of the document is still published,
    // including a download URL on another host.
    serveDocument(R"({"version":"1.2","notes":"same","download_url":"https://elsewhere.example/x.zip"})");
    zd::test::await(checker().checkForUpdates());
    EXPECT_FALSE(checker().updateAvailable());
    EXPECT_EQ(checker().latestVersion(), QStringLiteral("1.2"));
    EXPECT_EQ(checker().releaseNotes(), QStringLiteral("same"));
    EXPECT_EQ(checker().downloadURL(), QStringLiteral("https://elsewhere.example/x.zip"));

    // A version that is not dotted decimal is never offered, whatever its numbers say.
    for (const char *version : {"1.3.0-beta.1", "v1.3.0", "1.3.x"}) {
        serveDocument(QStringLiteral(R"({"version":"%1"})").arg(QString::fromUtf8(version)).toUtf8());
        zd::test::await(checker().checkForUpdates());
        EXPECT_FALSE(checker().updateAvailable()) << version;
        EXPECT_EQ(checker().latestVersion(), QString::fromUtf8(version));
    }

    serveDocument(R"({"version":"1.10","notes":"See www.zadodeduv.com"})");
    zd::test::await(checker().checkForUpdates());
    EXPECT_TRUE(checker().updateAvailable());
    EXPECT_EQ(checker().latestVersion(), QStringLiteral("1.10"));
    // This document has no download_url, so the fixture's package URL is published instead.
    EXPECT_EQ(checker().downloadURL(), packageUrl());

    // An older version replaces the fields but never withdraws the offer.
    serveDocument(R"({"version":"0.9"})");
    zd::test::await(checker().checkForUpdates());
    EXPECT_TRUE(checker().updateAvailable());
    EXPECT_EQ(checker().latestVersion(), QStringLiteral("0.9"));
    EXPECT_EQ(checker().releaseNotes(), QString());

    const std::vector<FakeRequest> requests = site.requests();
    ASSERT_FALSE(requests.empty());
    // The last request made is the one for the version document.
    EXPECT_EQ(requests.back().target, QByteArray(UpdateChecker::kVersionPath));
}

TEST_F(UpdateCheckerTest, FailedOrUnreadableChecksChangeNothing)
{
    serveDocument(R"({"version":"1.3","notes":"kept"})");
    zd::test::await(checker().checkForUpdates());
    ASSERT_TRUE(checker().updateAvailable());

    // Error statuses, a JSON array, text that is no JSON and a redirect all count as failed
    // checks; even a 500 carrying a newer version is not used.
    const FakeResponse replies[] = {
        FakeResponse::text("<html>Not Found</html>", 404),
        FakeResponse::json(R"({"version":"9.9"})", 500),
        FakeResponse::json("[\"9.9\"]"),
        FakeResponse::text("not json"),
        FakeResponse::redirect("https://elsewhere.example/version.json"),
    };
    for (const FakeResponse &reply : replies) {
        site.reply("GET", UpdateChecker::kVersionPath, reply);
        zd::test::await(checker().checkForUpdates());
        // The fields stay as the last good check left them, and the offer stands.
        EXPECT_EQ(checker().latestVersion(), QStringLiteral("1.3")) << reply.body.toStdString();
        EXPECT_EQ(checker().releaseNotes(), QStringLiteral("kept"));
        EXPECT_TRUE(checker().updateAvailable());
    }

    // The site's certificate is trusted only through the test's CA file.
    UpdateChecker::Options untrusting = options();
    // Without the CA file the check fails before any request is served: the count stays the same
    // and nothing is published.
    untrusting.caFile.reset();
    UpdateChecker stranger(untrusting);
    serveDocument(R"({"version":"5.0"})");
    const int before = site.requestCount();
    zd::test::await(stranger.checkForUpdates());
    EXPECT_FALSE(stranger.updateAvailable());
    EXPECT_EQ(stranger.latestVersion(), QString());
    EXPECT_EQ(site.requestCount(), before);
}

TEST_F(UpdateCheckerTest, InstallDownloadsVerifiesStagesAndStartsTheInstaller)
{
    // The program sits inside a top-level folder next to another file, so the staged program must
    // be found below that folder.
    const QByteArray program = zd::test::elfProgram();
    const QByteArray package = zd::test::zipOf(
        {{QStringLiteral("Zadodeduv-1.3/zadodeduv"), program}, {QStringLiteral("Zadodeduv-1.3/README"), "read me"}});
    offer(package);
    ASSERT_TRUE(checker().updateAvailable());

    QStringList statuses;
    // Records each status once, skipping signals that leave the message unchanged.
    QObject::connect(&checker(), &UpdateChecker::changed, [&] {
        if (statuses.isEmpty() || statuses.back() != checker().statusMessage())
            statuses << checker().statusMessage();
    });
    zd::test::await(checker().installUpdate());
    ASSERT_EQ(launched.size(), 1) << checker().statusMessage().toStdString();
    // After launching the installer the checker asks the app to quit, once.
    ASSERT_TRUE(zd::test::waitUntil([&] { return quits == 1; }, 10000));

    EXPECT_EQ(statuses.front(), QStringLiteral("下载中..."));
    EXPECT_TRUE(statuses.contains(UpdateChecker::progressText(package.size(), package.size())))
        << statuses.join('|').toStdString();
    // The final two statuses, in this order, are the download-finished message and the
    // installing-and-restarting message.
    EXPECT_EQ(statuses.mid(statuses.size() - 2),
              (QStringList{QStringLiteral("下载完成，准备安装..."), QStringLiteral("安装中，应用即将重启...")}));
    // After a successful install isDownloading stays true and progress reads full.
    EXPECT_TRUE(checker().isDownloading());
    EXPECT_EQ(checker().downloadProgress(), 1.0);
    EXPECT_EQ(checker().bytesDownloaded(), package.size());
    EXPECT_EQ(checker().bytesTotal(), package.size());

    // The script and the package in the private work folder; the new program unpacked beside
    // the old one, which the script (not the program) replaces.
    const QString script = workFolder() + QStringLiteral("/zadodeduv-install.sh");
    EXPECT_EQ(launched.front(), script);
    // Work folder and script are owner-only (0700).
    EXPECT_EQ(zd::test::fileMode(workFolder()), 0700u);
    EXPECT_EQ(zd::test::fileMode(script), 0700u);
    const QStringList packages = QDir(workFolder()).entryList({QStringLiteral("Zadodeduv-update-*.zip")});
    ASSERT_EQ(packages.size(), 1);
    // The package name carries a suffix of the same length as "12345678".
    EXPECT_EQ(packages.front().size(), QStringLiteral("Zadodeduv-update-12345678.zip").size());
    EXPECT_EQ(zd::test::readFile(workFolder() + QLatin1Char('/') + packages.front()), package);

    const QStringList staging =
        QDir(homeFile(QStringLiteral("bin"))).entryList({QStringLiteral("Zadodeduv-extract-*")}, QDir::Dirs);
    ASSERT_EQ(staging.size(), 1);
    // The staging folder sits beside the program in bin, owner-only, and keeps the package's inner
    // folder layout.
    const QString stagingFolder = homeFile(QStringLiteral("bin/")) + staging.front();
    EXPECT_EQ(zd::test::fileMode(stagingFolder), 0700u);
    const QString staged = stagingFolder + QStringLiteral("/Zadodeduv-1.3/zadodeduv");
    EXPECT_EQ(zd::test::readFile(staged), program);
    // The staged program ends up with mode 0755.
    EXPECT_EQ(zd::test::fileMode(staged), 0755u);
    EXPECT_EQ(zd::test::readFile(programFile()), QByteArray("old"));

    const QString text = QString::fromUtf8(zd::test::readFile(script));
    // The script names the staged program, the program and the log by their full paths.
    EXPECT_TRUE(text.contains(QStringLiteral("STAGED=\"") + staged + QLatin1Char('"')));
    EXPECT_TRUE(text.contains(QStringLiteral("PROGRAM=\"") + programFile() + QLatin1Char('"')));
    EXPECT_TRUE(text.contains(home() + QStringLiteral("/Library/Logs/Zadodeduv/update.log")));

    // Cancel does not stop an installer that has started.
    checker().cancelDownload();
    EXPECT_EQ(checker().statusMessage(), QStringLiteral("安装中，应用即将重启..."));
}

TEST_F(UpdateCheckerTest, EveryRefusalIsSaidAndLeavesTheProgramAsItWas)
{
    // A minimal valid package with the program at the top level.
    const QByteArray good = zd::test::zipOf({{QStringLiteral("zadodeduv"), zd::test::elfProgram()}});
    // "zz/zadodeduv" renamed in place to a name that climbs out of the destination.
    QByteArray climbing = zd::test::zipOf({{QStringLiteral("zz/zadodeduv"), zd::test::elfProgram()}});
    // Both names have the same length, so the replace keeps every offset and size in the zip
    // valid.
    climbing.replace("zz/zadodeduv", "../zadodeduv");

    struct Case {
        const char *name;
        std::function<void(QJsonObject &document)> editDocument;
        std::optional<FakeResponse> packageReply; // instead of the package
        QByteArray package;
        QString status; // exactly, or the start of it when it ends with ": "
        // launchFails makes the loop swap in a launcher that throws.
        bool launchFails = false;
        // The refusal() value expected; the address and checksum cases and every failure after
        // fetching leave it None.
        UpdateChecker::Refusal refusal = UpdateChecker::Refusal::None;
    };
    const zd::test::TestReleaseKey &key = zd::test::TestReleaseKey::shared();
    const zd::test::TestReleaseKey stranger;
    // The good package's hash, for cases that sign something other than what the document states.
    const QString goodSha256 = zd::test::sha256Of(good);
    // The site's scheme, host and port, a full sha256, a signature over exactly this version and
    // hash under the release key, and a dotted-decimal version newer than 1.2.0 are each needed;
    // each case breaks one of them or the package itself.
    const QList<Case> cases{
        {"plain http",
         [&](QJsonObject &d) { d[QStringLiteral("download_url")] = packageUrl().replace("https:", "http:"); },
         {},
         good,
         QStringLiteral("更新地址无效")},
        {"other host",
         [](QJsonObject &d) {
             d[QStringLiteral("download_url")] = QStringLiteral("https://evil.example/Zadodeduv.zip");
         },
         {},
         good,
         QStringLiteral("更新地址无效")},
        {"other port",
         [&](QJsonObject &d) {
             d[QStringLiteral("download_url")] = QStringLiteral("https://127.0.0.1:1/Zadodeduv.zip");
         },
         {},
         good,
         QStringLiteral("更新地址无效")},
        {"not an address",
         [](QJsonObject &d) { d[QStringLiteral("download_url")] = QStringLiteral("::"); },
         {},
         good,
         QStringLiteral("更新地址无效")},
        {"no checksum",
         [](QJsonObject &d) { d.remove(QStringLiteral("sha256")); },
         {},
         good,
         QStringLiteral("安装失败: 更新信息缺少 sha256 校验值")},
        {"short checksum",
         [](QJsonObject &d) { d[QStringLiteral("sha256")] = QStringLiteral("abc"); },
         {},
         good,
         QStringLiteral("安装失败: 更新信息缺少 sha256 校验值")},
        {"wrong checksum", // signed as it stands: the site serves other bytes than were signed
         [&](QJsonObject &d) {
             d[QStringLiteral("sha256")] = zd::test::sha256Of("other");
             d[QStringLiteral("signature")] =
                 key.releaseSignatureOf(QStringLiteral("2.0"), zd::test::sha256Of("other"));
         },
         {},
         good,
         QStringLiteral("安装失败: 更新包校验失败 (sha256 不符)")},
        {"no signature",
         [](QJsonObject &d) { d.remove(QStringLiteral("signature")); },
         {},
         good,
         QStringLiteral("安装失败: 更新信息缺少签名"),
         false,
         UpdateChecker::Refusal::NoSignature},
        {"signature not a text",
         [](QJsonObject &d) { d[QStringLiteral("signature")] = 42; },
         {},
         good,
         QStringLiteral("安装失败: 更新信息缺少签名"),
         false,
         UpdateChecker::Refusal::NoSignature},
        {"signature of other bytes",
         [&](QJsonObject &d) { d[QStringLiteral("signature")] = key.signatureOf("x"); },
         {},
         good,
         QStringLiteral("安装失败: 更新包签名无效"),
         false,
         UpdateChecker::Refusal::BadSignature},
        {"signature of the package's bytes alone",
         [&](QJsonObject &d) { d[QStringLiteral("signature")] = key.signatureOf(good); },
         {},
         good,
         QStringLiteral("安装失败: 更新包签名无效"),
         false,
         UpdateChecker::Refusal::BadSignature},
        {"signed for an older version",
         [&](QJsonObject &d) {
             // The document says 2.0 but 1.1.0 was signed, so the signed statement differs.
             d[QStringLiteral("signature")] = key.releaseSignatureOf(QStringLiteral("1.1.0"), goodSha256);
         },
         {},
         good,
         QStringLiteral("安装失败: 更新包签名无效"),
         false,
         UpdateChecker::Refusal::BadSignature},
        {"signed for the version spelt otherwise",
         [&](QJsonObject &d) {
             // 2.0.0 equals 2.0 as a number but is a different text, and the signature covers the
             // text.
             d[QStringLiteral("signature")] = key.releaseSignatureOf(QStringLiteral("2.0.0"), goodSha256);
         },
         {},
         good,
         QStringLiteral("安装失败: 更新包签名无效"),
         false,
         UpdateChecker::Refusal::BadSignature},
        {"signed for another package",
         [&](QJsonObject &d) {
             d[QStringLiteral("signature")] =
                 key.releaseSignatureOf(QStringLiteral("2.0"), zd::test::sha256Of("other"));
         },
         {},
         good,
         QStringLiteral("安装失败: 更新包签名无效"),
         false,
         UpdateChecker::Refusal::BadSignature},
        {"signed with another key",
         [&](QJsonObject &d) {
             d[QStringLiteral("signature")] = stranger.releaseSignatureOf(QStringLiteral("2.0"), goodSha256);
         },
         {},
         good,
         QStringLiteral("安装失败: 更新包签名无效"),
         false,
         UpdateChecker::Refusal::BadSignature},
        {"signed older version",
         [&](QJsonObject &d) {
             // Version and signature agree, so it is the version check that refuses this one.
             d[QStringLiteral("version")] = QStringLiteral("1.1.0");
             d[QStringLiteral("signature")] = key.releaseSignatureOf(QStringLiteral("1.1.0"), goodSha256);
         },
         {},
         good,
         QStringLiteral("安装失败: 更新包的版本不比当前版本新"),
         false,
         UpdateChecker::Refusal::NotNewer},
        {"signed pre-release of the running version",
         [&](QJsonObject &d) {
             // 1.2-beta.1 is not dotted decimal, so it is refused as such rather than compared
             // with 1.2.0.
             d[QStringLiteral("version")] = QStringLiteral("1.2-beta.1");
             d[QStringLiteral("signature")] = key.releaseSignatureOf(QStringLiteral("1.2-beta.1"), goodSha256);
         },
         {},
         good,
         QStringLiteral("安装失败: 更新包的版本号不是点分数字"),
         false,
         UpdateChecker::Refusal::NotDottedDecimal},
        {"signed version with a leading v",
         [&](QJsonObject &d) {
             d[QStringLiteral("version")] = QStringLiteral("v2.0");
             d[QStringLiteral("signature")] = key.releaseSignatureOf(QStringLiteral("v2.0"), goodSha256);
         },
         {},
         good,
         QStringLiteral("安装失败: 更新包的版本号不是点分数字"),
         false,
         UpdateChecker::Refusal::NotDottedDecimal},
        {"signed running version",
         [&](QJsonObject &d) {
             // Equal to the running 1.2.0, so not newer.
             d[QStringLiteral("version")] = QStringLiteral("1.2");
             d[QStringLiteral("signature")] = key.releaseSignatureOf(QStringLiteral("1.2"), goodSha256);
         },
         {},
         good,
         QStringLiteral("安装失败: 更新包的版本不比当前版本新"),
         false,
         UpdateChecker::Refusal::NotNewer},
        {"signature cut short",
         [&](QJsonObject &d) {
             // After decoding, the signature is one byte short (63 bytes).
             d[QStringLiteral("signature")] =
                 QString::fromLatin1(key.sign(zd::ReleaseSignature::releaseStatement(QStringLiteral("2.0"), goodSha256))
                                         .left(63)
                                         .toBase64());
         },
         {},
         good,
         QStringLiteral("安装失败: 更新包签名无效"),
         false,
         UpdateChecker::Refusal::BadSignature},
        {"signature no base64",
         [](QJsonObject &d) { d[QStringLiteral("signature")] = QStringLiteral("%%%"); },
         {},
         good,
         QStringLiteral("安装失败: 更新包签名无效"),
         false,
         UpdateChecker::Refusal::BadSignature},
        {"error page", {}, FakeResponse::text("<html>gone</html>", 404), good, QStringLiteral("安装失败: HTTP 404")},
        {"redirect",
         {},
         FakeResponse::redirect("https://evil.example/p.zip"),
         good,
         QStringLiteral("安装失败: HTTP 302")},
        {"not a zip", {}, {}, "<html>maintenance</html>", QStringLiteral("安装失败: ")},
        {"unsafe entry", {}, {}, climbing, QStringLiteral("安装失败: ")},
        {"no program",
         {},
         {},
         zd::test::zipOf({{QStringLiteral("readme.txt"), "hi"}}),
         QStringLiteral("安装失败: 更新包中没有 zadodeduv 程序")},
        {"not executable",
         {},
         {},
         zd::test::zipOf({{QStringLiteral("zadodeduv"), "#!/bin/sh\necho hi\n"}}),
         QStringLiteral("安装失败: 更新包中的 zadodeduv 不是可执行程序")},
        {"installer fails to start", {}, {}, good, QStringLiteral("安装失败: no bash here"), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        UpdateChecker::Options o = options();
        // The thrown error's message ends up in the status after the "安装失败: " prefix.
        if (c.launchFails)
            o.launchInstaller = [](const QString &) {
                throw zd::Error(QStringLiteral("Test"), 1, QStringLiteral("no bash here"));
            };
        UpdateChecker checker(o);
        // An earlier offer, so a later older one does not take the offer back.
        serveDocument(R"({"version":"2.0"})");
        zd::test::await(checker.checkForUpdates());
        ASSERT_TRUE(checker.updateAvailable());

        // The hash of this case's package, so the default document is signed for exactly the bytes
        // the site serves.
        const QString sha256 = zd::test::sha256Of(c.package);
        QJsonObject document{{QStringLiteral("version"), QStringLiteral("2.0")},
                             {QStringLiteral("download_url"), packageUrl()},
                             {QStringLiteral("sha256"), sha256},
                             {QStringLiteral("signature"), key.releaseSignatureOf(QStringLiteral("2.0"), sha256)}};
        // Cases without an edit keep the fully valid document.
        if (c.editDocument)
            c.editDocument(document);
        serveDocument(QJsonDocument(document).toJson());
        FakeResponse reply;
        reply.body = c.package;
        // When packageReply is set, it is served in place of the package bytes.
        site.reply("GET", "/downloads/Zadodeduv.zip", c.packageReply.value_or(reply));
        // The second check publishes the edited document; the earlier 2.0 offer keeps
        // updateAvailable true even when the edit names an older version.
        zd::test::await(checker.checkForUpdates());
        ASSERT_TRUE(checker.updateAvailable());
        ASSERT_EQ(checker.latestVersion(), document.value(QStringLiteral("version")).toString());
        // Cleared so the request count below covers the install alone.
        site.clearRequests();

        zd::test::await(checker.installUpdate());
        // A status ending in ": " is matched as a prefix, for errors whose detail comes from
        // elsewhere, such as the zip reader.
        if (c.status.endsWith(QStringLiteral(": "))) {
            EXPECT_TRUE(checker.statusMessage().startsWith(c.status)) << checker.statusMessage().toStdString();
        } else {
            EXPECT_EQ(checker.statusMessage(), c.status);
        }
        EXPECT_EQ(checker.refusal(), c.refusal);
        // What the signature does not vouch for is not even fetched.
        if (c.refusal != UpdateChecker::Refusal::None) {
            EXPECT_EQ(site.requestCount(), 0);
        }
        EXPECT_FALSE(checker.isDownloading());
        EXPECT_TRUE(checker.updateAvailable());
        EXPECT_EQ(zd::test::readFile(programFile()), QByteArray("old"));
        // Only the program remains: no staging folder, package or script is left behind.
        EXPECT_EQ(leftovers(), QStringList{QStringLiteral("zadodeduv")});
        // No file named zadodeduv appears directly in the home either.
        EXPECT_FALSE(QFileInfo::exists(home() + QStringLiteral("/zadodeduv")));
        EXPECT_EQ(quits, 0);
        // Cleared so each case starts with no launches recorded.
        launched.clear();
    }
}

// README.md's signing commands, run as they stand with openssl on a key made for the test: the
// updater installs the release they sign, and refuses a signature of the package's bytes alone
// (how releases were once signed, which let a site offer an older package as a newer one).
TEST_F(UpdateCheckerTest, TheReadmeSigningCommandsSignAReleaseTheUpdaterInstalls)
{
    QFile readme(QStringLiteral(ZD_SOURCE_DIR "/README.md"));
    ASSERT_TRUE(readme.open(QIODevice::ReadOnly));
    QStringList commands;
    bool ended = false;
    // Collects lines from the first one containing "openssl genpkey" through the line "# the
    // "signature"", inclusive; lines before the start are skipped.
    for (const QString &line : QString::fromUtf8(readme.readAll()).split(QLatin1Char('\n'))) {
        if (commands.isEmpty() && !line.contains(QLatin1String("openssl genpkey")))
            continue;
        commands << line.trimmed();
        if (line.trimmed() == QLatin1String("# the \"signature\"")) {
            ended = true;
            break;
        }
    }
    ASSERT_TRUE(ended) << "README.md has no signing commands from \"openssl genpkey\" to the \"signature\"";
    // Then what the commands named, for the document.
    commands << QStringLiteral(R"(printf '\n%s\n%s\n' "$VERSION" "$SHA256")");

    QTemporaryDir folder;
    const QByteArray program = zd::test::elfProgram();
    const QByteArray package = zd::test::zipOf({{QStringLiteral("zadodeduv"), program}});
    zd::test::writeFile(folder.filePath(QStringLiteral("Zadodeduv.zip")), package);
    const auto run = [&](const QString &command, const QStringList &arguments) {
        QProcess process;
        process.setWorkingDirectory(folder.path());
        process.start(command, arguments);
        const bool ran =
            process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
        EXPECT_TRUE(ran) << arguments.join(' ').toStdString() << ": " << process.readAllStandardError().toStdString();
        return process.readAllStandardOutput();
    };
    // With -euo pipefail bash stops at the first failing command, so a broken step fails the run
    // instead of printing partial output.
    const QList<QByteArray> said = run(QStringLiteral("bash"), {QStringLiteral("-euo"), QStringLiteral("pipefail"),
                                                                QStringLiteral("-c"), commands.join(QLatin1Char('\n'))})
                                       .split('\n');
    ASSERT_EQ(said.size(), 4) << said.join('|').toStdString(); // signature, version, sha256, ""
    const QString signature = QString::fromLatin1(said[0]);
    const QString version = QString::fromUtf8(said[1]);
    const QString sha256 = QString::fromLatin1(said[2]);
    EXPECT_EQ(sha256, zd::test::sha256Of(package));
    // The README's commands leave release-key.pub.pem in the folder, and parseKey must accept its
    // PEM form.
    const std::optional<QByteArray> key = zd::ReleaseSignature::parseKey(
        QString::fromLatin1(zd::test::readFile(folder.filePath(QStringLiteral("release-key.pub.pem")))));
    ASSERT_TRUE(key);

    UpdateChecker::Options o = options();
    o.releaseKey = *key;
    o.currentVersion = QStringLiteral("0.0.1"); // whatever version the README names is newer
    UpdateChecker checker(o);
    // Serves a document with the README's version and hash and the given signature, checks it,
    // then clears the request log so the install's requests are counted alone.
    const auto offer = [&](const QString &signatureText) {
        const QJsonObject document{{QStringLiteral("version"), version},
                                   {QStringLiteral("download_url"), packageUrl()},
                                   {QStringLiteral("sha256"), sha256},
                                   {QStringLiteral("signature"), signatureText}};
        serveDocument(QJsonDocument(document).toJson());
        zd::test::await(checker.checkForUpdates());
        site.clearRequests();
    };
    FakeResponse reply;
    reply.body = package;
    site.reply("GET", "/downloads/Zadodeduv.zip", reply);

    // The package's bytes signed alone: refused, nothing fetched.
    const QByteArray bytesSigned =
        run(QStringLiteral("openssl"), {QStringLiteral("pkeyutl"), QStringLiteral("-sign"), QStringLiteral("-inkey"),
                                        QStringLiteral("release-key.pem"), QStringLiteral("-rawin"),
                                        QStringLiteral("-in"), QStringLiteral("Zadodeduv.zip")});
    // openssl signs the zip's raw bytes here; the result has the full signature size, so it is
    // refused for what it covers, not for its length.
    ASSERT_EQ(bytesSigned.size(), zd::ReleaseSignature::kSignatureSize);
    offer(QString::fromLatin1(bytesSigned.toBase64()));
    ASSERT_TRUE(checker.updateAvailable());
    zd::test::await(checker.installUpdate());
    EXPECT_EQ(checker.refusal(), UpdateChecker::Refusal::BadSignature);
    // Refused before fetching: no request reaches the site.
    EXPECT_EQ(site.requestCount(), 0);
    EXPECT_EQ(leftovers(), QStringList{QStringLiteral("zadodeduv")});
    EXPECT_TRUE(launched.isEmpty());

    // The README's signature: installed.
    offer(signature);
    zd::test::await(checker.installUpdate());
    EXPECT_EQ(checker.refusal(), UpdateChecker::Refusal::None);
    ASSERT_EQ(launched.size(), 1) << checker.statusMessage().toStdString();
    const QStringList staging =
        QDir(homeFile(QStringLiteral("bin"))).entryList({QStringLiteral("Zadodeduv-extract-*")}, QDir::Dirs);
    ASSERT_EQ(staging.size(), 1);
    // The package has the program at its top level, so it is staged directly inside the staging
    // folder.
    EXPECT_EQ(zd::test::readFile(homeFile(QStringLiteral("bin/")) + staging.front() + QStringLiteral("/zadodeduv")),
              program);
}

TEST_F(UpdateCheckerTest, CancelStopsTheDownloadAndTheNextRunStartsFromZero)
{
    const QByteArray package = zd::test::zipOf({{QStringLiteral("zadodeduv"), zd::test::elfProgram()}});
    offer(package);

    // First the site sends half of the announced package, then nothing.
    FakeResponse half;
    // One chunk of half the package while Content-Length announces the whole; the stall then keeps
    // the connection open with nothing more sent.
    half.chunks = {package.left(package.size() / 2)};
    half.contentLength = package.size();
    half.stallAfterChunks = std::chrono::seconds(30);
    site.reply("GET", "/downloads/Zadodeduv.zip", half);
    QFuture<void> first = checker().installUpdate();
    const qint64 halfSize = package.size() / 2;
    // Waits until exactly the first chunk has been counted.
    ASSERT_TRUE(zd::test::waitUntil([&] { return checker().bytesDownloaded() == halfSize; }, 20000));
    EXPECT_EQ(checker().statusMessage(), UpdateChecker::progressText(halfSize, package.size()));
    // Progress is bytes received over the announced total, here one half.
    EXPECT_DOUBLE_EQ(checker().downloadProgress(), double(halfSize) / double(package.size()));
    EXPECT_EQ(checker().bytesTotal(), package.size());

    checker().cancelDownload();
    EXPECT_FALSE(checker().isDownloading());
    EXPECT_EQ(checker().statusMessage(), QStringLiteral("已取消"));
    EXPECT_EQ(checker().bytesDownloaded(), halfSize); // the counters keep their values
    // The first future still ends after the cancel and does not overwrite the cancelled status.
    zd::test::await(first);
    EXPECT_EQ(checker().statusMessage(), QStringLiteral("已取消"));
    EXPECT_EQ(leftovers(), QStringList{QStringLiteral("zadodeduv")});

    FakeResponse whole;
    whole.body = package;
    site.reply("GET", "/downloads/Zadodeduv.zip", whole);
    QFuture<void> second = checker().installUpdate();
    EXPECT_TRUE(checker().isDownloading());
    EXPECT_EQ(checker().statusMessage(), QStringLiteral("下载中..."));
    // A new install resets all counters to zero before any bytes arrive.
    EXPECT_EQ(checker().bytesDownloaded(), 0);
    EXPECT_EQ(checker().bytesTotal(), 0);
    EXPECT_EQ(checker().downloadProgress(), 0.0);
    zd::test::await(second);
    EXPECT_EQ(launched.size(), 1);
    EXPECT_EQ(checker().statusMessage(), QStringLiteral("安装中，应用即将重启..."));
    const std::vector<zd::test::FakeRequest> requests = site.requests();
    // No Range header: the second download starts from the beginning and does not resume from the
    // half.
    EXPECT_TRUE(requests.back().header("range").isEmpty());
}

TEST_F(UpdateCheckerTest, ABuildWithoutAReleaseKeyOffersVersionsButNeverDownloads)
{
    const QByteArray package = zd::test::zipOf({{QStringLiteral("zadodeduv"), zd::test::elfProgram()}});
    UpdateChecker::Options o = options();
    o.releaseKey.clear();
    UpdateChecker keyless(o);
    // takesUpdates is false for an empty release key.
    EXPECT_FALSE(keyless.takesUpdates());
    offer(package); // the fixture's own checker reads it first; the keyless one reads it again
    zd::test::await(keyless.checkForUpdates());
    EXPECT_TRUE(keyless.updateAvailable());
    // Checking still works without a key and offers 1.3.0.
    EXPECT_EQ(keyless.latestVersion(), QStringLiteral("1.3.0"));

    const int before = site.requestCount();
    zd::test::await(keyless.installUpdate());
    // The install is refused before any request is made, and the offer stays.
    EXPECT_EQ(site.requestCount(), before);
    EXPECT_FALSE(keyless.isDownloading());
    EXPECT_EQ(keyless.statusMessage(), QStringLiteral("此版本不接收更新"));
    EXPECT_EQ(keyless.refusal(), UpdateChecker::Refusal::NoReleaseKey);
    EXPECT_TRUE(keyless.updateAvailable());
    EXPECT_EQ(leftovers(), QStringList{QStringLiteral("zadodeduv")});
    EXPECT_TRUE(launched.isEmpty());

    // A key of the wrong size is no key either.
    o.releaseKey = zd::test::TestReleaseKey::shared().publicKey().left(31);
    // A 31-byte key is also refused: takesUpdates is false.
    EXPECT_FALSE(UpdateChecker(o).takesUpdates());
}

} // namespace
