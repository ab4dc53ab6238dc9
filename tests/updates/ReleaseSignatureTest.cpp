#include "UpdateTestSupport.h"

#include "core/Error.h"
#include "updates/ReleaseSignature.h"

#include <QProcess>
#include <QTemporaryDir>

using zd::ReleaseSignature;

namespace {

TEST(ReleaseSignatureTest, KeyTextsInEveryAcceptedForm)
{
    const QByteArray key = zd::test::TestReleaseKey().publicKey();
    const QByteArray der = QByteArray::fromHex("302a300506032b6570032100") + key;
    const QString pem = QStringLiteral("-----BEGIN PUBLIC KEY-----\n") + QString::fromLatin1(der.toBase64()) +
                        QStringLiteral("\n-----END PUBLIC KEY-----\n");
    struct Case {
        QString text;
        bool accepted;
    };
    const Case cases[] = {
        {QString::fromLatin1(key.toHex()), true},
        {QString::fromLatin1(key.toHex().toUpper()), true},
        {QString::fromLatin1(key.toBase64()), true},
        {QString::fromLatin1(der.toBase64()), true},
        {pem, true},
        {QStringLiteral("  ") + QString::fromLatin1(key.toHex()) + QStringLiteral("\n"), true},
        {QString(), false},
        {QString::fromLatin1(key.toHex().left(63)), false},
        {QString::fromLatin1(key.toHex()) + QStringLiteral("00"), false},
        {QString::fromLatin1(key.toHex()).replace(0, 1, QLatin1Char('g')), false},
        {QString::fromLatin1(key.left(31).toBase64()), false},
        // An X25519 key has the same size but is no signing key.
        {QString::fromLatin1((QByteArray::fromHex("302a300506032b656e032100") + key).toBase64()), false},
        {QStringLiteral("hello"), false},
    };
    for (const Case &c : cases) {
        const std::optional<QByteArray> parsed = ReleaseSignature::parseKey(c.text);
        EXPECT_EQ(parsed.has_value(), c.accepted) << c.text.toStdString();
        if (c.accepted && parsed) {
            EXPECT_EQ(*parsed, key) << c.text.toStdString();
        }
    }
}

// A release signed as the README says, with the openssl command: the program accepts the
// signature under the PEM public key, and nothing else.
TEST(ReleaseSignatureTest, TheOpensslCommandLineSignsWhatTheProgramAccepts)
{
    QTemporaryDir folder;
    const QString privateKey = folder.filePath(QStringLiteral("release-key.pem"));
    const QString publicKey = folder.filePath(QStringLiteral("release-key.pub.pem"));
    const QString package = folder.filePath(QStringLiteral("Zadodeduv.zip"));
    const QString signature = folder.filePath(QStringLiteral("Zadodeduv.zip.sig"));
    zd::test::writeFile(package, zd::test::zipOf({{QStringLiteral("zadodeduv"), zd::test::elfProgram()}}));
    const auto openssl = [](const QStringList &arguments) {
        QProcess process;
        process.start(QStringLiteral("openssl"), arguments);
        const bool ran =
            process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
        EXPECT_TRUE(ran) << arguments.join(' ').toStdString() << ": " << process.readAllStandardError().toStdString();
        return ran;
    };
    ASSERT_TRUE(openssl({QStringLiteral("genpkey"), QStringLiteral("-algorithm"), QStringLiteral("ed25519"),
                         QStringLiteral("-out"), privateKey}));
    ASSERT_TRUE(openssl({QStringLiteral("pkey"), QStringLiteral("-in"), privateKey, QStringLiteral("-pubout"),
                         QStringLiteral("-out"), publicKey}));
    ASSERT_TRUE(openssl({QStringLiteral("pkeyutl"), QStringLiteral("-sign"), QStringLiteral("-inkey"), privateKey,
                         QStringLiteral("-rawin"), QStringLiteral("-in"), package, QStringLiteral("-out"), signature}));

    const std::optional<QByteArray> key =
        ReleaseSignature::parseKey(QString::fromLatin1(zd::test::readFile(publicKey)));
    ASSERT_TRUE(key);
    const QByteArray signed_ = zd::test::readFile(signature);
    EXPECT_TRUE(ReleaseSignature::verifyFile(package, signed_, *key));

    // Another key, a changed signature or a changed package: refused.
    EXPECT_FALSE(ReleaseSignature::verifyFile(package, signed_, zd::test::TestReleaseKey::shared().publicKey()));
    QByteArray flipped = signed_;
    flipped[10] = static_cast<char>(flipped[10] ^ 1);
    EXPECT_FALSE(ReleaseSignature::verifyFile(package, flipped, *key));
    QByteArray bytes = zd::test::readFile(package);
    bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 1);
    zd::test::writeFile(package, bytes);
    EXPECT_FALSE(ReleaseSignature::verifyFile(package, signed_, *key));

    EXPECT_THROW(ReleaseSignature::verifyFile(folder.filePath(QStringLiteral("missing.zip")), signed_, *key),
                 zd::Error);
}

TEST(ReleaseSignatureTest, AnEmptyFileHasItsOwnSignature)
{
    QTemporaryDir folder;
    const QString empty = folder.filePath(QStringLiteral("empty"));
    zd::test::writeFile(empty, QByteArray());
    const zd::test::TestReleaseKey &key = zd::test::TestReleaseKey::shared();
    EXPECT_TRUE(ReleaseSignature::verifyFile(empty, key.sign(QByteArray()), key.publicKey()));
    EXPECT_FALSE(ReleaseSignature::verifyFile(empty, key.sign("x"), key.publicKey()));
}

} // namespace
