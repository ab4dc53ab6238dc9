#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <optional>

namespace zd {

// The check that an update package comes from whoever holds the release key, not merely from
// whoever serves the download site: an Ed25519 signature of the package's bytes, verified with
// the public half of the key, which is built into the program.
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

    // Whether `signature` is a valid Ed25519 signature of the bytes of the file at `path` under
    // `publicKey` (raw, 32 bytes). False for a signature or key of the wrong size. Throws the
    // "File" error when the file cannot be read.
    static bool verifyFile(const QString &path, const QByteArray &signature, const QByteArray &publicKey);
};

} // namespace zd
