/*
 * Reads and writes the bridge's small files: the token and port files in the bridge folder, and
 * the account's pair file, which is only read. Every reader goes through readIfPossible and
 * readTrimmedText, so a missing, unreadable or non-UTF-8 file comes back as nothing instead of an
 * exception. The writers create the folder first, write atomically with owner-only permissions,
 * and swallow write errors, so a start never fails over one of these files.
 */
#include "bridge/BridgeFiles.h"

#include "bridge/BridgeToken.h"
#include "core/Error.h"
#include "core/account/AuthService.h"
#include "core/Paths.h"
#include "core/files/AtomicFile.h"
#include "core/json/Json.h"
#include "core/text/Text.h"

#include <QFile>
#include <QJsonDocument>

namespace zd {

namespace {

// The file's bytes, or nothing when it is missing or unreadable.
std::optional<QByteArray> readIfPossible(const QString &path)
{
    try {
        // Any Error from the read, such as a missing file or a denied permission, becomes nothing,
        // so callers need no try block.
        return readWholeFile(path);
    } catch (const Error &) {
        return std::nullopt;
    }
}

// The file's text, trimmed, when it can be read and is UTF-8 throughout.
std::optional<QString> readTrimmedText(const QString &path)
{
    const std::optional<QByteArray> bytes = readIfPossible(path);
    if (!bytes)
        return std::nullopt;
    // A file with invalid UTF-8 is treated like a missing one rather than decoded with replacement
    // characters.
    const std::optional<QString> text = text::decodeUtf8(*bytes);
    if (!text)
        return std::nullopt;
    return text->trimmed();
}

} // namespace

QString BridgeFiles::folder()
{
    return Paths::inChromeDir();
}

QString BridgeFiles::tokenFile()
{
    return folder() + QStringLiteral("/token");
}

QString BridgeFiles::portFile()
{
    return folder() + QStringLiteral("/port");
}

QString BridgeFiles::pairFile()
{
    // The account writes this file; the bridge only reads it.
    return AuthService::pairFilePath();
}

bool BridgeFiles::ensureFolder()
{
    return Paths::ensureDir(folder(), 0700);
}

std::optional<QString> BridgeFiles::readToken()
{
    const std::optional<QString> text = readTrimmedText(tokenFile());
    // A blank or whitespace-only file counts as no token, so loadOrCreateToken replaces it instead
    // of using an empty secret.
    if (!text || text->isEmpty())
        return std::nullopt;
    return text;
}

std::optional<quint16> BridgeFiles::readPort()
{
    const std::optional<QString> text = readTrimmedText(portFile());
    if (!text)
        return std::nullopt;
    const std::optional<qint64> port = text::parseStrictInt(*text);
    // Example: "8080\n" trims to "8080", parses to 8080 and passes; "-5" or "70000" fall outside 1
    // to 65535 and give nothing.
    if (!port || *port < 1 || *port > 65535)
        return std::nullopt;
    return static_cast<quint16>(*port);
}

QString BridgeFiles::loadOrCreateToken()
{
    // The folder must exist before the write below; its result is not checked here, because a
    // failed write throws and is caught anyway.
    ensureFolder();
    if (const std::optional<QString> token = readToken())
        return *token;
    // 32 random bytes give a 64-digit hexadecimal token.
    const QString token = BridgeToken::randomHex(32);
    try {
        writeFileAtomically(tokenFile(), token.toUtf8(), 0600, TemporarySweep::OwnFolder);
    } catch (const Error &) {
        // This run still uses the token; the next start makes another.
    }
    return token;
}

void BridgeFiles::writePort(quint16 port)
{
    ensureFolder();
    try {
        writeFileAtomically(portFile(), QByteArray::number(port), 0600, TemporarySweep::OwnFolder);
    } catch (const Error &) {
        // The client falls back to its configured port.
    }
}

void BridgeFiles::removePortIfItNames(quint16 port)
{
    // A missing or invalid port file gives an empty optional, which never equals `port`, so
    // nothing is removed.
    if (readPort() == port)
        QFile::remove(portFile());
}

std::optional<QJsonObject> BridgeFiles::readPairedUser()
{
    const std::optional<QByteArray> bytes = readIfPossible(pairFile());
    if (!bytes)
        return std::nullopt;
    const std::optional<QJsonDocument> doc = json::tryParse(*bytes);
    if (!doc || !doc->isObject())
        return std::nullopt;
    QJsonObject user = doc->object();
    // Only the key's presence is checked, so a null or numeric id still counts as a paired user.
    if (!user.contains(QStringLiteral("id")))
        return std::nullopt;
    return user;
}

} // namespace zd
