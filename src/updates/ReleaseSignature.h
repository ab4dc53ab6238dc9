#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <optional>

namespace zd {

// The check that an update comes from whoever holds the release key, not merely from whoever
// serves the download site: an Ed25519 signature, verified with the public half of the key,
// which is built into the program. What is signed is a release statement naming the version
// together with the package's sha256, so a package signed for one version cannot be offered
// as another (an older release dressed up as newer).
class ReleaseSignature {
public:
    ReleaseSignature() = delete;

    static constexpr qsizetype kKeySize = 32;
    static constexpr qsizetype kSignatureSize = 64;

    // The raw 32-byte public key from its text: 64 hex digits, the base64 of the 32 bytes, the
    // base64 of its DER form, or its PEM file's text (openssl pkey -pubout). Surrounding white
    // space is ignored. Nothing for anything else, a key of another kind included.
    static std::optional<QByteArray> parseKey(QStringView text);

    // The key this build was made with (the ZD_UPDATE_PUBLIC_KEY build option); empty when it
    // was made without one, and then it takes no updates.
    static QByteArray builtInKey();

    // The bytes a release's signature covers: three lines in UTF-8, each ended by a line feed,
    //
    //     zadodeduv release
    //     version <the version exactly as the version document gives it>
    //     sha256 <the package's sha256, 64 lower-case hex digits>
    //
    // The first line is fixed and the sha256 has a fixed length and comes last, so the version
    // is exactly what lies between: no two pairs give the same bytes. `sha256` must already be
    // 64 lower-case hex digits (VersionDocument::parse gives it so).
    static QByteArray releaseStatement(const QString &version, const QString &sha256);

    // Whether `signature` is a valid Ed25519 signature of `message` under `publicKey` (raw, 32
    // bytes). False for a signature or key of the wrong size.
    static bool verify(QByteArrayView message, const QByteArray &signature, const QByteArray &publicKey);
};

} // namespace zd
