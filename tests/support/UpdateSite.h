#pragma once

// Header only: the tests that include it link zd_updates and, through it, libcrypto (the
// support library links neither).

#include "support/FakeHttpServer.h"
#include "support/TempHome.h"
#include "support/TestCertificate.h"
#include "support/Wait.h"
#include "updates/UpdateChecker.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>

#include <memory>

#include <gtest/gtest.h>
#include <openssl/evp.h>

namespace zd::test {

// An Ed25519 key pair made at run time, playing the release key: no private key lives in the
// source tree. The updaters of the tests trust its public half.
class TestReleaseKey {
public:
    TestReleaseKey()
    {
        std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(
            EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr), &EVP_PKEY_CTX_free);
        EVP_PKEY *made = nullptr;
        if (!context || EVP_PKEY_keygen_init(context.get()) != 1 || EVP_PKEY_keygen(context.get(), &made) != 1) {
            ADD_FAILURE() << "libcrypto made no Ed25519 key";
            return;
        }
        key_.reset(made);
        size_t size = 32;
        publicKey_.resize(32);
        if (EVP_PKEY_get_raw_public_key(made, reinterpret_cast<unsigned char *>(publicKey_.data()), &size) != 1)
            ADD_FAILURE() << "libcrypto gave no public key";
    }

    // The process's key, for fixtures that only need some key.
    static const TestReleaseKey &shared()
    {
        static const TestReleaseKey key;
        return key;
    }

    // The raw 32 bytes of the public half.
    const QByteArray &publicKey() const { return publicKey_; }

    // The 64-byte signature of `bytes`.
    QByteArray sign(const QByteArray &bytes) const
    {
        QByteArray signature(64, '\0');
        size_t size = 64;
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
        if (!key_ || !context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_.get()) != 1 ||
            EVP_DigestSign(context.get(), reinterpret_cast<unsigned char *>(signature.data()), &size,
                           reinterpret_cast<const unsigned char *>(bytes.constData()),
                           static_cast<size_t>(bytes.size())) != 1)
            ADD_FAILURE() << "libcrypto signed nothing";
        return signature;
    }

    // The base64 of the signature of `bytes`.
    QString signatureOf(const QByteArray &bytes) const { return QString::fromLatin1(sign(bytes).toBase64()); }

    // The "signature" member of a version document offering `version` with a package of this
    // sha256 (lower-case hex).
    QString releaseSignatureOf(const QString &version, const QString &sha256) const
    {
        return signatureOf(ReleaseSignature::releaseStatement(version, sha256));
    }

private:
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_{nullptr, &EVP_PKEY_free};
    QByteArray publicKey_;
};

// The options of an updater that reads `site` (over TLS, trusting the test certificate), at
// version 1.2.0, installed as `programFile`, working in `workFolder` and trusting the shared
// test release key. It starts no installer and never ends the process.
inline UpdateChecker::Options updateSiteOptions(const FakeHttpServer &site, const QString &programFile,
                                                const QString &workFolder)
{
    UpdateChecker::Options options;
    options.downloadSite = site.url();
    options.caFile = TestCertificate::shared().certificateFile();
    options.releaseKey = TestReleaseKey::shared().publicKey();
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
    // and the updater has read it. The signature holds for that version and the checksum, so
    // a run downloads; the checksum is of no package the site serves: the views' tests never
    // get as far as installing one.
    void offer(const QString &notes, const QString &packageUrl = QString())
    {
        const QString version = QStringLiteral("1.3.0");
        const QString sha256(64, QLatin1Char('a'));
        const QJsonObject document{
            {QStringLiteral("version"), version},
            {QStringLiteral("notes"), notes},
            {QStringLiteral("download_url"), packageUrl.isEmpty() ? site.url(QStringLiteral("/p.zip")) : packageUrl},
            {QStringLiteral("sha256"), sha256},
            {QStringLiteral("signature"), TestReleaseKey::shared().releaseSignatureOf(version, sha256)}};
        site.reply("GET", UpdateChecker::kVersionPath, FakeResponse::json(QJsonDocument(document).toJson()));
        await(checker.checkForUpdates());
        QCoreApplication::processEvents();
    }

    FakeHttpServer site{updateSiteTls()};
    UpdateChecker checker;
};

} // namespace zd::test
