#include "bridge/BridgeFiles.h"

#include "bridge/BridgeToken.h"
#include "core/Error.h"
#include "core/Paths.h"
#include "core/files/AtomicFile.h"
#include "core/json/Json.h"

#include <QJsonDocument>
#include <QStringDecoder>

namespace zd {

namespace {

// The file's bytes, or nothing when it is missing or unreadable.
std::optional<QByteArray> readIfPossible(const QString &path)
{
    try {
        return readWholeFile(path);
    } catch (const Error &) {
        return std::nullopt;
    }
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
    return folder() + QStringLiteral("/user.json");
}

bool BridgeFiles::ensureFolder()
{
    return Paths::ensureDir(folder(), 0700);
}

QString BridgeFiles::loadOrCreateToken()
{
    ensureFolder();
    if (const std::optional<QByteArray> bytes = readIfPossible(tokenFile())) {
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = QString(decoder.decode(*bytes)).trimmed();
        if (!decoder.hasError() && !text.isEmpty())
            return text;
    }
    const QString token = BridgeToken::randomHex(32);
    try {
        writeFileAtomically(tokenFile(), token.toUtf8(), 0600);
    } catch (const Error &) {
        // This run still uses the token; the next start makes another.
    }
    return token;
}

void BridgeFiles::writePort(quint16 port)
{
    ensureFolder();
    try {
        writeFileAtomically(portFile(), QByteArray::number(port), 0600);
    } catch (const Error &) {
        // The client falls back to its configured port.
    }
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
    if (!user.contains(QStringLiteral("id")))
        return std::nullopt;
    return user;
}

} // namespace zd
