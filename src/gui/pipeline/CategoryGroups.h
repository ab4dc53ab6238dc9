#pragma once

#include "core/account/CategoryItem.h"

#include <QList>
#include <QString>

#include <vector>

namespace zd {

// The categories tab's groups: one per distinct l1, in ascending order of the l1 texts'
// Unicode scalar values (not the locale's collation: Chinese names do not follow pinyin), each
// holding the positions of its entries in list order.
struct CategoryGroup {
    QString l1;
    std::vector<qsizetype> entries;

    friend bool operator==(const CategoryGroup &, const CategoryGroup &) = default;
};

std::vector<CategoryGroup> groupCategories(const QList<CategoryItem> &categories);

// Whether an entry shows under the search text: always for an empty search, else when its
// name or its l1 contains the text without regard to case. Search terms are not searched.
bool categoryMatches(const CategoryItem &item, const QString &search);

// Whether `a` comes before `b` in the order of their Unicode scalar values.
bool scalarLess(QStringView a, QStringView b);

} // namespace zd
