#include "gui/pipeline/CategoryGroups.h"

#include <QHash>

#include <algorithm>

namespace zd {

bool scalarLess(QStringView a, QStringView b)
{
    // UTF-16 units sort like scalars except that the surrogates (D800..DFFF, which only
    // stand for scalars above FFFF) must come after E000..FFFF: shift the two ranges past
    // each other at the first difference.
    const auto rank = [](char16_t unit) -> char32_t {
        if (unit >= 0xE000)
            return unit - 0x800;
        if (unit >= 0xD800)
            return unit + 0x2000;
        return unit;
    };
    const qsizetype common = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < common; ++i) {
        if (a[i] != b[i])
            return rank(a[i].unicode()) < rank(b[i].unicode());
    }
    return a.size() < b.size();
}

std::vector<CategoryGroup> groupCategories(const QList<CategoryItem> &categories)
{
    std::vector<CategoryGroup> groups;
    QHash<QString, size_t> groupOf;
    for (qsizetype i = 0; i < categories.size(); ++i) {
        const QString &l1 = categories[i].l1;
        auto it = groupOf.constFind(l1);
        if (it == groupOf.constEnd()) {
            it = groupOf.insert(l1, groups.size());
            groups.push_back(CategoryGroup{l1, {}});
        }
        groups[*it].entries.push_back(i);
    }
    std::sort(groups.begin(), groups.end(),
              [](const CategoryGroup &a, const CategoryGroup &b) { return scalarLess(a.l1, b.l1); });
    return groups;
}

bool categoryMatches(const CategoryItem &item, const QString &search)
{
    return search.isEmpty() || item.name.contains(search, Qt::CaseInsensitive) ||
           item.l1.contains(search, Qt::CaseInsensitive);
}

} // namespace zd
