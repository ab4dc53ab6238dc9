#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace zd {

// The seller's Etsy OAuth access token and, optionally, shop id, from the token file
// etsy-tokens.json. An outside sign-in tool writes the file; the program only reads it, and
// reads only "access_token" (a string, required) and "shop_id" (a string or null, optional).
struct EtsyTokens {
    QString accessToken;
    std::optional<QString> shopId;

    // The first location that holds a readable, decodable file, tried in the order of
    // locations(), read anew at every call. Throws zd::Error of domain "EtsyTokens", code 404,
    // "no tokens at any known path" when none does.
    static EtsyTokens load();

    // The token file locations under the home folder, in the order they are tried: the
    // application data folder, then the data folder of the Etsy task project (under the
    // default install directory, whatever the install-directory setting says).
    static QStringList locations();

    // The tokens in one file's bytes; nothing when they are no JSON object, "access_token" is
    // missing or no string, or "shop_id" is present as anything but a string or null.
    static std::optional<EtsyTokens> decode(const QByteArray &bytes);
};

} // namespace zd
