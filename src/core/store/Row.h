#pragma once

#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace zd {

// One result row: column name to optional text (SQL NULL has no value), in column order.
// When a result has two columns of the same name, the later value replaces the earlier.
class Row {
public:
    void set(const QString &column, std::optional<QString> value);
    // Adds a column the row does not hold yet (the caller knows it is new): set() without the
    // search, for rows read column by column from a result whose names differ.
    void append(const QString &column, std::optional<QString> value)
    {
        columns_.emplace_back(column, std::move(value));
    }
    void reserve(std::size_t columns) { columns_.reserve(columns); }
    // Leaves the column out of the row (nothing happens when it is absent).
    void remove(const QString &column);

    bool contains(const QString &column) const;
    // The raw entry: nothing when the column is missing or NULL.
    std::optional<QString> string(const QString &column) const;
    // An optional sign and one or more ASCII digits, nothing else, fitting in 64 bits.
    std::optional<qint64> intValue(const QString &column) const;
    // A C-locale floating-point text consumed whole (decimal, exponent, hexadecimal forms,
    // inf, infinity and nan in any case); nothing for leading white space or out of range.
    std::optional<double> doubleValue(const QString &column) const;

    const std::vector<std::pair<QString, std::optional<QString>>> &columns() const { return columns_; }
    bool operator==(const Row &other) const = default;

private:
    const std::optional<QString> *find(const QString &column) const;
    std::vector<std::pair<QString, std::optional<QString>>> columns_;
};

using Rows = std::vector<Row>;

// The double grammar of Row::doubleValue, usable on any text.
std::optional<double> parseCDouble(const QString &text);

} // namespace zd
