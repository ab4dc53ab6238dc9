/*
 * Checks ReleaseSignature: which public-key texts parseKey accepts, the exact bytes
 * releaseStatement builds, and that verify holds only for the matching message, signature and key.
 * Keys and signatures come from TestReleaseKey, so the tests carry no fixed key material of their
 * own.
 */
#include "UpdateTestSupport.h"

#include "updates/ReleaseSignature.h"

using zd::ReleaseSignature;

namespace {

TEST(ReleaseSignatureTest, KeyTextsInEveryAcceptedForm)
{
    // The raw key; every accepted form must parse back to exactly these bytes.
    const QByteArray key = zd::test::TestReleaseKey().publicKey();
    // The DER form is a fixed prefix followed by the raw key; the PEM form is that DER in base64
    // between the usual header and footer lines.
    const QByteArray der = QByteArray::fromHex("302a300506032b6570032100") + key;
    const QString pem = QStringLiteral("-----BEGIN PUBLIC KEY-----\n") + QString::fromLatin1(der.toBase64()) +
                        QStringLiteral("\n-----END PUBLIC KEY-----\n");
    struct Case {
        QString text;
        bool accepted;
    };
    // Hex is accepted in either case and with surrounding whitespace; rejected are empty text, hex
    // one digit short (63 of 64), hex with an extra byte, a non-hex digit, and the base64 of one
    // byte too few.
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
        // Only accepted texts are compared with the key; a wrong acceptance is already reported by
        // the check above.
        if (c.accepted && parsed) {
            EXPECT_EQ(*parsed, key) << c.text.toStdString();
        }
    }
}

// The exact bytes a release's signature covers: whoever signs by hand must be able to make
// them with printf (README.md), so they are spelled out here rather than rebuilt.
TEST(ReleaseSignatureTest, TheReleaseStatementIsThreeFixedLines)
{
    // Any 64-character text serves as the hash here; releaseStatement takes it as text and writes
    // it unchanged.
    const QString sha256 = QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");
    EXPECT_EQ(ReleaseSignature::releaseStatement(QStringLiteral("1.3.0"), sha256),
              QByteArray("zadodeduv release\n"
                         "version 1.3.0\n"
                         "sha256 0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef\n"));
    // The version goes in as the document gives it, in UTF-8, even when empty.
    EXPECT_EQ(ReleaseSignature::releaseStatement(QStringLiteral("2.0-测试"), sha256),
              QByteArray("zadodeduv release\nversion 2.0-\xe6\xb5\x8b\xe8\xaf\x95\nsha256 ") + sha256.toLatin1() +
                  "\n");
    EXPECT_EQ(ReleaseSignature::releaseStatement(QString(), sha256),
              QByteArray("zadodeduv release\nversion \nsha256 ") + sha256.toLatin1() + "\n");
}

TEST(ReleaseSignatureTest, OnlyTheReleaseKeysSignatureOfTheseExactBytesHolds)
{
    const zd::test::TestReleaseKey &key = zd::test::TestReleaseKey::shared();
    const zd::test::TestReleaseKey stranger;
    // The statement signed below, for version 1.3.0 and a hash of 64 'a's.
    const QByteArray statement =
        ReleaseSignature::releaseStatement(QStringLiteral("1.3.0"), QString(64, QLatin1Char('a')));
    const QByteArray good = key.sign(statement);
    QByteArray flipped = good;
    // Flipping the lowest bit of one byte keeps the length but breaks the signature.
    flipped[10] = static_cast<char>(flipped[10] ^ 1);
    struct Case {
        const char *name;
        QByteArray message;
        QByteArray signature;
        QByteArray publicKey;
        bool holds;
    };
    // Each case changes one of message, signature or key from the first case; the empty-message
    // case shows verify needs no minimum message length.
    const Case cases[] = {
        {"the signed statement", statement, good, key.publicKey(), true},
        {"another version", ReleaseSignature::releaseStatement(QStringLiteral("1.3.1"), QString(64, QLatin1Char('a'))),
         good, key.publicKey(), false},
        {"another sha256", ReleaseSignature::releaseStatement(QStringLiteral("1.3.0"), QString(64, QLatin1Char('b'))),
         good, key.publicKey(), false},
        {"without the last line feed", statement.chopped(1), good, key.publicKey(), false},
        {"another key", statement, good, stranger.publicKey(), false},
        {"another key's signature", statement, stranger.sign(statement), key.publicKey(), false},
        {"a changed signature", statement, flipped, key.publicKey(), false},
        {"a short signature", statement, good.left(63), key.publicKey(), false},
        {"no signature", statement, QByteArray(), key.publicKey(), false},
        {"a short key", statement, good, key.publicKey().left(31), false},
        {"no key", statement, good, QByteArray(), false},
        {"an empty message", QByteArray(), key.sign(QByteArray()), key.publicKey(), true},
        {"an empty message, another's signature", QByteArray(), key.sign("x"), key.publicKey(), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ReleaseSignature::verify(c.message, c.signature, c.publicKey), c.holds) << c.name;
}

} // namespace
