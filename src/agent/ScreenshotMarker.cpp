/*
 * Builds the screenshot marker from Base64 text, returning an empty string when the payload is not
 * plain Base64.
 */
#include "agent/ScreenshotMarker.h"

#include <QRegularExpression>

namespace zd {

QString screenshotMarker(const QString &data, const QString &mimeType)
{
    static const QRegularExpression type(QStringLiteral("\\Aimage/[A-Za-z0-9+]+\\z"));
    static const QRegularExpression base64(QStringLiteral("\\A[A-Za-z0-9+/=]+\\z"));
    static const QRegularExpression space(QStringLiteral("\\s+"));

    QString payload = data;
    // A data address without ";base64," is refused; for example, "data:image/png,abc" gives an
    // empty string.
    if (payload.startsWith(QLatin1String("data:"))) {
        static const QString marker = QStringLiteral(";base64,");
        const qsizetype at = payload.indexOf(marker);
        if (at < 0)
            return QString();
        payload = payload.mid(at + marker.size());
    }
    // White space is removed before the check, so Base64 wrapped over lines still passes.
    payload.remove(space);
    // An empty payload also fails, since the pattern needs at least one character.
    if (!base64.match(payload).hasMatch())
        return QString();
    const QString mediaType = type.match(mimeType).hasMatch() ? mimeType : QStringLiteral("image/png");
    return QStringLiteral("[SCREENSHOT:") + mediaType + QStringLiteral(";base64,") + payload + QLatin1Char(']');
}

} // namespace zd
