#pragma once

#include "core/store/Row.h"
#include "gui/widgets/Style.h"

#include <QString>

namespace zd {

// One count of the Status screen: a status value as stored ("(null)" for SQL NULL), how many
// rows have it, and the colour it is drawn in.
struct StatusEntry {
    QString label;
    qint64 count = 0;
    Style::Color color = Style::Color::Secondary;

    // From a row of "SELECT status, COUNT(*) AS cnt ...": a missing or non-integer count is 0.
    static StatusEntry fromRow(const Row &row);

    friend bool operator==(const StatusEntry &, const StatusEntry &) = default;
};

// The colour of a status value: an exact, case-sensitive match of the whole text; any other
// value, "(null)" included, is secondary text.
Style::Color statusColor(const QString &status);

} // namespace zd
