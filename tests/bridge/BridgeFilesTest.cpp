/*
 * Tests BridgeFiles, which keeps the bridge's token, port and pairing files in one folder, each
 * test running under a temporary home, together with BridgeToken's hex generator and string
 * comparison. The token tests check that a token is made once, stored owner-only and reused, that
 * a blank or undecodable file is replaced, and that a token that cannot be stored is still
 * returned for the run. The port and pairing tests check the exact file content, the file modes,
 * and which JSON counts as a paired user.
 */
#include "bridge/BridgeFiles.h"
#include "bridge/BridgeToken.h"
#include "support/TempHome.h"

#include <QDir>
#include <QJsonDocument>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace zd;
using namespace zd::test;

namespace {

// A new token is 64 lowercase hex digits, the length that randomHex(32) gives below.
bool isTokenShaped(const QString &token)
{
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{64}$"));
    return hex.match(token).hasMatch();
}

class BridgeFilesTest : public TempHomeTest {};

TEST_F(BridgeFilesTest, NewTokenIsPrivateAndKeptAcrossStarts)
{
    const QString token = BridgeFiles::loadOrCreateToken();
    EXPECT_TRUE(isTokenShaped(token)) << token.toStdString();
    // 0700 for the folder and 0600 for the file: only the owner can read or write them.
    EXPECT_EQ(fileMode(BridgeFiles::folder()), 0700u);
    EXPECT_EQ(fileMode(BridgeFiles::tokenFile()), 0600u);
    EXPECT_EQ(readFile(BridgeFiles::tokenFile()), token.toUtf8());
    // A second call reads the stored token instead of making a new one.
    EXPECT_EQ(BridgeFiles::loadOrCreateToken(), token);
}

TEST_F(BridgeFilesTest, ExistingTokenIsTrimmedAndLeftAsItIs)
{
    // A stored token of any shape is accepted. Surrounding whitespace is dropped from the returned
    // value, but the file is not rewritten.
    writeFile(BridgeFiles::tokenFile(), "abc\n");
    EXPECT_EQ(BridgeFiles::loadOrCreateToken(), "abc");
    EXPECT_EQ(readFile(BridgeFiles::tokenFile()), "abc\n");
}

TEST_F(BridgeFilesTest, BlankOrUnreadableTokenFileIsReplaced)
{
    // A file of whitespace only and bytes that are not valid UTF-8 both count as no token, and
    // each is overwritten with a fresh one.
    for (const QByteArray &content : {QByteArray("  \n\n \t"), QByteArray("\xff\xfe token")}) {
        writeFile(BridgeFiles::tokenFile(), content);
        const QString token = BridgeFiles::loadOrCreateToken();
        EXPECT_TRUE(isTokenShaped(token));
        EXPECT_EQ(readFile(BridgeFiles::tokenFile()), token.toUtf8());
        EXPECT_EQ(fileMode(BridgeFiles::tokenFile()), 0600u);
    }
}

TEST_F(BridgeFilesTest, OpenFolderIsMadeOwnerOnly)
{
    ASSERT_TRUE(QDir().mkpath(BridgeFiles::folder()));
    // Owner read, write and execute plus others read and execute, which is mode 0705.
    // loadOrCreateToken must tighten it back to 0700.
    ASSERT_TRUE(QFile::setPermissions(BridgeFiles::folder(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                               QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                               QFileDevice::ExeOther));
    BridgeFiles::loadOrCreateToken();
    EXPECT_EQ(fileMode(BridgeFiles::folder()), 0700u);
}

TEST_F(BridgeFilesTest, UnwritableTokenStillServesThisRun)
{
    // With a folder at the token path the write fails, so each call makes a new token that is
    // never kept, and two calls differ.
    ASSERT_TRUE(QDir().mkpath(BridgeFiles::tokenFile())); // a folder where the file should be
    const QString first = BridgeFiles::loadOrCreateToken();
    EXPECT_TRUE(isTokenShaped(first));
    EXPECT_NE(BridgeFiles::loadOrCreateToken(), first);
}

TEST_F(BridgeFilesTest, PortFileHoldsTheDigitsOnly)
{
    // The port is written as bare decimal digits with no newline, and a second write replaces the
    // first.
    BridgeFiles::writePort(43117);
    EXPECT_EQ(readFile(BridgeFiles::portFile()), "43117");
    EXPECT_EQ(fileMode(BridgeFiles::portFile()), 0600u);
    BridgeFiles::writePort(43118);
    EXPECT_EQ(readFile(BridgeFiles::portFile()), "43118");
    EXPECT_EQ(fileMode(BridgeFiles::folder()), 0700u);
}

TEST_F(BridgeFilesTest, PairedUserNeedsAnObjectWithAnId)
{
    struct Case {
        const char *content; // nullptr: no file
        bool returned;
    };
    // An object with an id key is a paired user even when the id is null or there are extra keys.
    // An array, invalid JSON, a missing id or no file gives nullopt.
    const Case cases[] = {
        {R"({"id": 7, "email": "a@b.c", "name": "A", "role": "seller", "extra": [1]})", true},
        {R"({"id": null})", true},
        {R"({"email": "a@b.c"})", false},
        {R"([{"id": 7}])", false},
        {"not json", false},
        {nullptr, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.content ? c.content : "no file");
        // Each case removes the file first, so no case reads a file left by the one before.
        QFile::remove(BridgeFiles::pairFile());
        if (c.content)
            writeFile(BridgeFiles::pairFile(), c.content);
        const std::optional<QJsonObject> user = BridgeFiles::readPairedUser();
        ASSERT_EQ(user.has_value(), c.returned);
        if (user) {
            // The whole object is returned, including the extra keys.
            EXPECT_EQ(*user, QJsonDocument::fromJson(c.content).object());
        }
    }
}

TEST(BridgeToken, RandomHexIsLowerCaseAndFresh)
{
    // randomHex takes a byte count and gives two lowercase hex digits per byte: 16 gives 32
    // digits, 32 gives 64 and 3 gives 6.
    const QString a = BridgeToken::randomHex(16);
    const QString b = BridgeToken::randomHex(16);
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{32}$"));
    EXPECT_TRUE(hex.match(a).hasMatch());
    EXPECT_NE(a, b);
    EXPECT_EQ(BridgeToken::randomHex(32).size(), 64);
    EXPECT_EQ(BridgeToken::randomHex(3).size(), 6);
}

TEST(BridgeToken, EqualityIsExact)
{
    const QString token = QStringLiteral("0123456789abcdef");
    EXPECT_TRUE(BridgeToken::equal(token, token));
    // A change of case, one digit missing or one extra, an empty string and a changed first
    // character all compare unequal.
    for (const QString &other : {QStringLiteral("0123456789abcdeF"), QStringLiteral("0123456789abcde"),
                                 QStringLiteral("0123456789abcdef0"), QString(), QStringLiteral("x123456789abcdef")})
        EXPECT_FALSE(BridgeToken::equal(other, token)) << other.toStdString();
    // Two empty strings compare equal.
    EXPECT_TRUE(BridgeToken::equal(QString(), QString()));
}

} // namespace
