/*
 * Builds status values into SQL text: each one wrapped in single quotes, and a list of them joined
 * with commas inside parentheses.
 */
#include "core/store/ProductStatus.h"

namespace zd::ProductStatus {

QString sqlValue(QLatin1String value)
{
    return QLatin1Char('\'') + value + QLatin1Char('\'');
}

QString sqlList(std::span<const QLatin1String> values)
{
    QString out = QStringLiteral("(");
    for (std::size_t i = 0; i < values.size(); ++i) {
        // A separator goes only before the second and later values, so {a, b} gives "('a', 'b')"
        // and an empty span gives "()".
        if (i)
            out += QStringLiteral(", ");
        out += sqlValue(values[i]);
    }
    out += QLatin1Char(')');
    return out;
}

} // namespace zd::ProductStatus
