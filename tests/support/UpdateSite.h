#pragma once

// Header only: the tests that include it link zd_updates (the support library does not).

#include "support/FakeHttpServer.h"
#include "support/TempHome.h"
#include "support/TestCertificate.h"
#include "support/Wait.h"
#include "updates/UpdateChecker.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>

namespace zd::test {

// The options of an updater that reads `site` (over TLS, trusting the test certificate), at
// version 1.2.0, installed as `programFile` and working in `workFolder`. It starts no
// installer and never ends the process.
inline UpdateChecker::Options updateSiteOptions(const FakeHttpServer &site, const QString &programFile,
                                                const QString &workFolder)
{
    UpdateChecker::Options options;
    options.downloadSite = site.url();
    options.caFile = TestCertificate::shared().certificateFile();
    options.currentVersion = QStringLiteral("1.2.0");
    options.programFile = programFile;
    options.workFolder = workFolder;
    options.launchInstaller = [](const QString &) {};
    options.quit = [] {};
    return options;
}

// A fake update site over TLS with its certificate made at test time.
inline FakeHttpServer::Tls updateSiteTls()
{
    return FakeHttpServer::Tls{TestCertificate::shared().certificateFile(), TestCertificate::shared().keyFile()};
}

// An update site of its own and an updater that reads it (see updateSiteOptions), with the
// installed program file holding "old".
class UpdateSite {
public:
    UpdateSite(const QString &programFile, const QString &workFolder)
        : checker(updateSiteOptions(site, programFile, workFolder))
    {
        writeFile(programFile, "old");
    }

    // The site offers 1.3.0 with these notes and package address (by default its "/p.zip"),
    // and the updater has read it.
    void offer(const QString &notes, const QString &packageUrl = QString())
    {
        const QJsonObject document{
            {QStringLiteral("version"), QStringLiteral("1.3.0")},
            {QStringLiteral("notes"), notes},
            {QStringLiteral("download_url"), packageUrl.isEmpty() ? site.url(QStringLiteral("/p.zip")) : packageUrl},
            {QStringLiteral("sha256"), QString(64, QLatin1Char('a'))}};
        site.reply("GET", UpdateChecker::kVersionPath, FakeResponse::json(QJsonDocument(document).toJson()));
        await(checker.checkForUpdates());
        QCoreApplication::processEvents();
    }

    FakeHttpServer site{updateSiteTls()};
    UpdateChecker checker;
};

} // namespace zd::test
