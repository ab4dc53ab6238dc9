/*
 * Keeps a row as a vector of name and value pairs searched front to back, so each lookup is one
 * pass over the columns. The typed readers parse the stored text strictly and give nothing instead
 * of a partial number.
 */
#include "core/store/Row.h"

#include "core/text/Text.h"

namespace zd {

// A known name is updated in place and keeps its position; only a new name goes to the end, so the
// column order stays the order of first appearance.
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
    // Removes every entry of that name, including duplicates that append() added without checking.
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
    // A missing column and a NULL value both come back as nothing, so callers that need to tell
    // them apart use contains().
    if (!entry)
        return std::nullopt;
    return *entry;
}

std::optional<qint64> Row::intValue(const QString &column) const
{
    const auto *entry = find(column);
    // A missing column, NULL or text that fails the strict parse all give nothing; for example, "
    // 12" or "12a" gives nothing.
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
    return text::parseStrictDouble(text);
}

} // namespace zd
