/*
 * Finds and reads the seller's Etsy token file. load walks the two paths from locations in order,
 * reads each file whole and hands its bytes to decode, then returns the first one that decodes. A
 * file that cannot be read and a file that does not decode both lead on to the next path.
 */
#include "etsy/EtsyTokens.h"

#include "core/Error.h"
#include "core/Paths.h"
#include "core/files/AtomicFile.h"
#include "core/json/Json.h"

#include <QJsonObject>

namespace zd {

QStringList EtsyTokens::locations()
{
    return {Paths::appDataFile(QStringLiteral("etsy-tokens.json")),
            Paths::home() + QStringLiteral("/projects/zadodeduv/etsy/data/etsy-tokens.json")};
}

std::optional<EtsyTokens> EtsyTokens::decode(const QByteArray &bytes)
{
    const std::optional<QJsonDocument> doc = json::tryParse(bytes);
    if (!doc || !doc->isObject())
        return std::nullopt;
    const QJsonObject object = doc->object();
    const QJsonValue token = object.value(QStringLiteral("access_token"));
    if (!token.isString())
        return std::nullopt;
    EtsyTokens tokens;
    tokens.accessToken = token.toString();
    const QJsonValue shop = object.value(QStringLiteral("shop_id"));
    if (shop.isString())
        tokens.shopId = shop.toString();
    else if (!shop.isNull() && !shop.isUndefined())
        return std::nullopt;
    return tokens;
}

EtsyTokens EtsyTokens::load()
{
    for (const QString &path : locations()) {
        QByteArray bytes;
        try {
            bytes = readWholeFile(path);
        } catch (const Error &) {
            continue; // missing or unreadable: the next location
        }
        if (auto tokens = decode(bytes))
            return *tokens;
    }
    throw Error(QStringLiteral("EtsyTokens"), 404, QStringLiteral("no tokens at any known path"));
}

} // namespace zd
