#pragma once

#include <QString>

#include <optional>

namespace zd {

// What the Etsy channel knows of source categories (products.category, in any case, possibly
// with blanks around it): which may be offered on Etsy, the Etsy taxonomy path each is filed
// under, and which titles contradict their category (a hair clip whose title describes a duvet
// cover). Constant tables and patterns, built once on first use; every function is pure and
// may be called from any thread.

// Whether the category may go to Etsy: its trimmed lower-case form is a member of the
// brand-safe set, or equals a member once both lose every blank ("hairclips", "chains
// lanyards"). An empty category is not brand-safe.
bool etsyIsBrandSafeCategory(const QString &category);

// The Etsy taxonomy path of the category ("Accessories > Phone Cases"): looked up by its
// lower-case form, then by that form without blanks; otherwise the category unchanged. Nothing
// is trimmed, so a two-word category with a stray blank keeps its own text.
QString etsyTaxonomyPath(const QString &category);

// A short English reason when a title contradicts the category (either title may trigger it;
// the category must be a member of a rule's set as trimmed and lower-cased), nothing otherwise.
std::optional<QString> etsyCategoryTitleMismatchReason(const QString &category, const QString &titleZh,
                                                       const QString &titleEn);

} // namespace zd
