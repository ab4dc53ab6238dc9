/*
 * Turns a release public key from its text form into 32 raw bytes, builds the exact bytes a
 * release signature covers, and checks Ed25519 signatures through OpenSSL. parseKey strips PEM
 * armour and white space, then tries hex, plain base64 and base64 of the DER form in that order.
 * builtInKey parses the build's key once and keeps the result for every later call. verify turns
 * the raw key into an OpenSSL key and runs a one-shot verification of the statement.
 */
#include "updates/ReleaseSignature.h"

#include "core/Log.h"
#include "core/text/Text.h"

#include <QStringList>

#include <memory>

#include <openssl/evp.h>

#ifndef ZD_UPDATE_PUBLIC_KEY
#define ZD_UPDATE_PUBLIC_KEY ""
#endif

namespace zd {

namespace {

// The DER form of an Ed25519 public key: this fixed header, then the 32 key bytes.
QByteArray derPrefix()
{
    // Twelve bytes, so a DER-encoded key is 12 + 32 = 44 bytes in all.
    return QByteArray::fromHex("302a300506032b6570032100");
}

// The text without PEM armour lines and without white space.
QString pemBody(QStringView text)
{
    // Armour lines are recognised only by a leading "-----" after trimming, so any header line of
    // a PEM file is dropped whatever its label.
    QString body;
    for (const QStringView line : text.split(QLatin1Char('\n'))) {
        const QStringView trimmed = line.trimmed();
        if (trimmed.startsWith(QLatin1String("-----")))
            continue;
        for (const QChar c : trimmed) {
            if (!c.isSpace())
                body += c;
        }
    }
    return body;
}

struct PkeyFree {
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX *context) const { EVP_MD_CTX_free(context); }
};

} // namespace

std::optional<QByteArray> ReleaseSignature::parseKey(QStringView text)
{
    const QString body = pemBody(text);
    // Hex must be tried first: 64 hex digits are also valid base64 and would decode to 48 bytes,
    // which no later size check accepts.
    if (body.size() == 2 * kKeySize && text::isHexDigits(body))
        return QByteArray::fromHex(body.toLatin1());
    const QByteArray::FromBase64Result decoded =
        QByteArray::fromBase64Encoding(body.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // An empty body decodes without error to empty bytes; it is refused here rather than reaching
    // the size checks.
    if (!decoded || body.isEmpty())
        return std::nullopt;
    // A raw key in base64 is 44 characters with padding, decoding to exactly 32 bytes.
    if (decoded.decoded.size() == kKeySize)
        return decoded.decoded;
    const QByteArray prefix = derPrefix();
    // A key of another kind has a different header or length, so it fails here and gives nothing.
    if (decoded.decoded.size() == prefix.size() + kKeySize && decoded.decoded.startsWith(prefix))
        return decoded.decoded.mid(prefix.size());
    return std::nullopt;
}

QByteArray ReleaseSignature::builtInKey()
{
    // A function-local static is built once, even under concurrent first calls, so the parse and
    // any console line happen at most once per process.
    static const QByteArray key = [] {
        const QString text = QString::fromLatin1(ZD_UPDATE_PUBLIC_KEY);
        if (text.isEmpty())
            return QByteArray();
        if (const std::optional<QByteArray> parsed = parseKey(text))
            return *parsed;
        // The build checks the key's form; this holds only for a key that slipped past it.
        consoleLine(QStringLiteral("[UpdateChecker] The built-in release key is malformed; no update is installed"));
        return QByteArray();
    }();
    return key;
}

QByteArray ReleaseSignature::releaseStatement(const QString &version, const QString &sha256)
{
    // Example: version "1.4.2" gives "zadodeduv release\nversion 1.4.2\nsha256 " followed by the
    // 64 digits and a final line feed; the version goes in as UTF-8 and the hex digits as Latin-1.
    return QByteArrayLiteral("zadodeduv release\nversion ") + version.toUtf8() + QByteArrayLiteral("\nsha256 ") +
           sha256.toLatin1() + '\n';
}

bool ReleaseSignature::verify(QByteArrayView message, const QByteArray &signature, const QByteArray &publicKey)
{
    // Sizes are checked before OpenSSL is touched, so wrong-sized input never reaches key
    // creation.
    if (signature.size() != kSignatureSize || publicKey.size() != kKeySize)
        return false;
    // The custom deleters free the key and the context on every return path, including the early
    // false returns.
    const std::unique_ptr<EVP_PKEY, PkeyFree> key(EVP_PKEY_new_raw_public_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char *>(publicKey.constData()),
        static_cast<size_t>(publicKey.size())));
    const std::unique_ptr<EVP_MD_CTX, MdCtxFree> context(EVP_MD_CTX_new());
    // Ed25519 takes no separate digest, so the digest argument is null and the message must go
    // through the one-shot EVP_DigestVerify rather than update calls.
    if (!key || !context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    // OpenSSL returns 1 only for a valid signature; 0 for a mismatch and negative values for
    // errors both become false.
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char *>(signature.constData()),
                            static_cast<size_t>(signature.size()),
                            reinterpret_cast<const unsigned char *>(message.data()),
                            static_cast<size_t>(message.size())) == 1;
}

} // namespace zd
