/*
 * Makes the shared certificate and key once per process by running openssl req into a temporary
 * folder. When openssl does not succeed, it fails the calling test and answers empty paths.
 */
#include "support/TestCertificate.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace zd::test {

const TestCertificate &TestCertificate::shared()
{
    // The folder is a function-local static, so the files last until the process exits. It is
    // built before the certificate and destroyed after it.
    static QTemporaryDir folder;
    // The lambda runs once, as a static initializer. A failure is never retried, so later calls
    // get the same empty paths.
    static const TestCertificate certificate = [] {
        TestCertificate made;
        const QString cert = folder.filePath(QStringLiteral("cert.pem"));
        const QString key = folder.filePath(QStringLiteral("key.pem"));
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"),
                      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                       QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"),
                       QStringLiteral("-nodes"), QStringLiteral("-keyout"), key, QStringLiteral("-out"), cert,
                       QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                       QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                       QStringLiteral("subjectAltName=IP:127.0.0.1,DNS:localhost")});
        // A crash, a nonzero exit, or no finish within sixty seconds leaves both paths empty.
        if (!openssl.waitForFinished(60000) || openssl.exitStatus() != QProcess::NormalExit ||
            openssl.exitCode() != 0) {
            ADD_FAILURE() << "openssl could not make a test certificate: "
                          << openssl.readAllStandardError().toStdString() << openssl.errorString().toStdString();
            return made;
        }
        made.certificateFile_ = cert;
        made.keyFile_ = key;
        return made;
    }();
    return certificate;
}

} // namespace zd::test
