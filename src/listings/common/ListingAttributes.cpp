/*
 * Reads a SKU's variant values text into a name-to-value map, and reads a price column as a finite
 * number. The map is first tried with a hand-written scan that accepts only an object whose
 * members are plain texts. Whenever that scan meets anything else it returns nothing rather than
 * guessing, and the JSON parser then reads the text. So the parser handles every text the scan
 * refuses.
 */
#include "listings/common/ListingAttributes.h"

#include "core/json/Json.h"

#include <QJsonObject>

#include <cmath>

namespace zd {

namespace {

bool isJsonSpace(QChar c)
{
    // These are the four characters JSON allows between tokens; any other blank, such as a
    // no-break space, makes the scan fail and leaves the text to the parser.
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r');
}

} // namespace

std::optional<QMap<QString, QString>> plainTextMap(QStringView json)
{
    qsizetype i = 0;
    const auto skipSpace = [&] {
        while (i < json.size() && isJsonSpace(json[i]))
            ++i;
    };
    const auto text = [&]() -> std::optional<QString> {
        if (i >= json.size() || json[i] != QLatin1Char('"'))
            return std::nullopt;
        // start is the first unit after the opening quote; on the closing quote i++ steps past it,
        // so for "ab" the slice is the 2 units a and b.
        const qsizetype start = ++i;
        for (; i < json.size(); ++i) {
            const char16_t c = json[i].unicode();
            if (c == u'"')
                return json.sliced(start, i++ - start).toString();
            // Escapes would need decoding, and control characters and surrogates need the parser's
            // checks, so any of them ends the scan with nothing.
            if (c == u'\\' || c < 0x20 || QChar::isSurrogate(c))
                return std::nullopt;
        }
        return std::nullopt;
    };
    QMap<QString, QString> values;
    skipSpace();
    if (i >= json.size() || json[i++] != QLatin1Char('{'))
        return std::nullopt;
    skipSpace();
    // An empty object {} gives an empty map, which is still a result and not nothing.
    if (i < json.size() && json[i] == QLatin1Char('}')) {
        ++i;
    } else {
        for (;;) {
            std::optional<QString> key = text();
            skipSpace();
            if (!key || i >= json.size() || json[i++] != QLatin1Char(':'))
                return std::nullopt;
            skipSpace();
            std::optional<QString> value = text();
            skipSpace();
            if (!value || i >= json.size())
                return std::nullopt;
            values.insert(std::move(*key), std::move(*value)); // a repeated name: the last one holds
            // After a value, only '}' ends the object and only ',' leads on; for a trailing comma
            // as in {"a":"b",} the next text() finds '}' instead of a quote and fails.
            const QChar next = json[i++];
            if (next == QLatin1Char('}'))
                break;
            if (next != QLatin1Char(','))
                return std::nullopt;
            skipSpace();
        }
    }
    skipSpace();
    // Anything but white space after the closing brace, such as a second object, rejects the whole
    // text.
    if (i != json.size())
        return std::nullopt;
    return values;
}

QMap<QString, QString> parseVariantValueMap(const QString &json)
{
    if (std::optional<QMap<QString, QString>> plain = plainTextMap(json))
        return std::move(*plain);
    // The parser path serves escapes, non-text values and every text the scan refused; unparsable
    // text or a non-object gives an empty map.
    const std::optional<QJsonDocument> doc = json::tryParse(json.toUtf8());
    if (!doc || !doc->isObject())
        return {};
    QMap<QString, QString> values;
    const QJsonObject object = doc->object();
    for (auto it = object.begin(); it != object.end(); ++it)
        values.insert(it.key(), json::valueText(it.value()));
    return values;
}

double listingPrice(const Row &row, const QString &column)
{
    const std::optional<double> value = row.doubleValue(column);
    return value && std::isfinite(*value) ? *value : 0.0;
}

} // namespace zd
