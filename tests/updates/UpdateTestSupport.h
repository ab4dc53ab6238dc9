#pragma once

#include "support/FakeHttpServer.h"
#include "support/TempHome.h"
#include "support/UpdateSite.h"
#include "support/Wait.h"
#include "updates/UpdateChecker.h"

#include <QCryptographicHash>

#include <memory>

namespace zd::test {

inline QString sha256Of(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// A zip of the files given as relative path to content, made by the program's own writer.
QByteArray zipOf(const QMap<QString, QByteArray> &files);
// A small real ELF executable.
QByteArray elfProgram();

// An update site over TLS (its certificate made at test time and trusted only by the checkers
// built here), a temporary home, and an installed program file "bin/zadodeduv" holding "old".
class UpdateSiteTest : public TempHomeTest {
protected:
    UpdateSiteTest();

    UpdateChecker::Options options();
    UpdateChecker &checker();
    // Serves the version document.
    void serveDocument(const QByteArray &json);
    // Serves `package` and a newer document naming it with its sha256 and its signature by
    // the shared test release key, and runs the check.
    void offer(const QByteArray &package);

    QString programFile() const { return homeFile(QStringLiteral("bin/zadodeduv")); }
    QString workFolder() const { return homeFile(QStringLiteral("update")); }
    QString packageUrl() const { return site.url(QStringLiteral("/downloads/Zadodeduv.zip")); }

    FakeHttpServer site{updateSiteTls()};
    QStringList launched; // the scripts the checker started
    int quits = 0;

private:
    std::unique_ptr<UpdateChecker> checker_;
};

} // namespace zd::test
