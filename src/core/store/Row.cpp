#include "core/store/Row.h"

#include "core/text/Text.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <locale.h>

namespace zd {

void Row::set(const QString &column, std::optional<QString> value)
{
    for (auto &entry : columns_) {
        if (entry.first == column) {
            entry.second = std::move(value);
            return;
        }
    }
    columns_.emplace_back(column, std::move(value));
}

void Row::remove(const QString &column)
{
    std::erase_if(columns_, [&](const auto &entry) { return entry.first == column; });
}

const std::optional<QString> *Row::find(const QString &column) const
{
    for (const auto &entry : columns_) {
        if (entry.first == column)
            return &entry.second;
    }
    return nullptr;
}

bool Row::contains(const QString &column) const
{
    return find(column) != nullptr;
}

std::optional<QString> Row::string(const QString &column) const
{
    const auto *entry = find(column);
    if (!entry)
        return std::nullopt;
    return *entry;
}

std::optional<qint64> Row::intValue(const QString &column) const
{
    const auto *entry = find(column);
    if (!entry || !entry->has_value())
        return std::nullopt;
    return text::parseStrictInt(**entry);
}

std::optional<double> Row::doubleValue(const QString &column) const
{
    const auto *entry = find(column);
    if (!entry || !entry->has_value())
        return std::nullopt;
    return parseCDouble(**entry);
}

std::optional<double> parseCDouble(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    const QChar first = text.front();
    if (first == QLatin1Char(' ') || first == QLatin1Char('\t') || first == QLatin1Char('\n')
        || first == QLatin1Char('\v') || first == QLatin1Char('\f') || first == QLatin1Char('\r'))
        return std::nullopt;
    const QByteArray bytes = text.toUtf8();
    if (bytes.contains('\0'))
        return std::nullopt;
    // strtod_l with the C locale: the process locale (set by Qt from the environment) must not
    // turn "2.5" into 2 under a decimal comma.
    static locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    char *end = nullptr;
    errno = 0;
    const double value = strtod_l(bytes.constData(), &end, cLocale);
    if (end != bytes.constData() + bytes.size())
        return std::nullopt;
    if (errno == ERANGE && std::isinf(value))
        return std::nullopt;
    return value;
}

} // namespace zd
