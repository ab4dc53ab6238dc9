/*
 * Decodes a cloud number given either as a JSON number or as text; only an absent value throws,
 * and every present value yields some double.
 */
#include "core/account/FlexDouble.h"

#include "core/json/DecodingError.h"
#include "core/text/Text.h"

namespace zd {

FlexDouble FlexDouble::fromJson(const QJsonValue &json, const QString &context)
{
    if (json.isUndefined())
        throw DecodingError(DecodingError::ValueNotFound, context, QStringLiteral("no value"));
    if (json.isDouble())
        return FlexDouble{json.toDouble()};
    if (json.isString())
        return FlexDouble{text::parseStrictDouble(json.toString()).value_or(0.0)};
    return FlexDouble{0.0};
}

} // namespace zd
