#pragma once

#include "sourcing/CheckResult.h"

#include <QString>

namespace zd {

// The two fixed keyword tables of the brand-safety auto-verification: the wholesale price (CNY)
// up to which a category is accepted without a warning, and the words of goods that are brand
// safe by their nature (craft supplies, small accessories, blanks for personalisation).
// Keywords are English and match as substrings of the lowercased text, also inside longer words
// ("necklace" holds "lace").
class PriceCeilings {
public:
    static constexpr double kDefaultCeiling = 80.0;

    // The ceiling of the first table row whose keyword the category contains; the table order
    // decides ("Sports sunglasses" is a sunglasses product). The default when none does.
    static double ceiling(const QString &category);

    // Pass up to the ceiling, warn up to one and a half times it, fail above. A price that is
    // not a finite number fails: it cannot be compared, and -inf must not pass as cheap.
    static CheckResult grade(double price, double ceiling);

    // True when "category title", lowercased, contains any of the safe-category words.
    static bool isInherentlySafeCategory(const QString &category, const QString &title);
};

} // namespace zd
