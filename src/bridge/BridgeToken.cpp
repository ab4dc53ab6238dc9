/*
 * Makes random hexadecimal secrets and compares presented tokens with a loop whose work depends
 * only on the two lengths.
 */
#include "bridge/BridgeToken.h"

#include <QByteArray>
#include <QRandomGenerator>

#include <algorithm>
#include <vector>

namespace zd {

QString BridgeToken::randomHex(int count)
{
    if (count <= 0)
        return QString();
    // The system generator reads the kernel's CSPRNG (getrandom); fill whole 32-bit words.
    std::vector<quint32> words((static_cast<size_t>(count) + 3) / 4);
    // The word count is rounded up: count 5 needs 2 words, 8 bytes, of which only the first 5 are
    // used below.
    QRandomGenerator::system()->fillRange(words.data(), static_cast<qsizetype>(words.size()));
    const QByteArray bytes(reinterpret_cast<const char *>(words.data()), count);
    // Each byte becomes two lower-case digits, so count 16 gives 32 characters.
    return QString::fromLatin1(bytes.toHex());
}

bool BridgeToken::equal(QByteArrayView presented, QByteArrayView token)
{
    const qsizetype length = std::max(presented.size(), token.size());
    // A length mismatch sets a bit up front and the shorter side is padded with zeros, so "ab"
    // against "abc" still runs three rounds and fails.
    unsigned difference = presented.size() == token.size() ? 0u : 1u;
    for (qsizetype i = 0; i < length; ++i) {
        const unsigned char a = i < presented.size() ? static_cast<unsigned char>(presented[i]) : 0;
        const unsigned char b = i < token.size() ? static_cast<unsigned char>(token[i]) : 0;
        difference |= static_cast<unsigned>(a ^ b);
    }
    return difference == 0;
}

bool BridgeToken::equal(const QString &presented, const QString &token)
{
    return equal(QByteArrayView(presented.toUtf8()), QByteArrayView(token.toUtf8()));
}

} // namespace zd
