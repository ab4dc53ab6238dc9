#pragma once

#include "sourcing/CheckResult.h"
#include "tasks/TaskMacro.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace zd {

class BannedBrandTerms;
class ZadodeduvDB;

// The brand-safety auto-verification, between the image check and translation. For each
// "images_checked" product without an authorisation it decides, without asking the seller,
// whether it may be listed as unbranded: fast tracks for brand-safe discovery, manual sellers,
// ultra-low prices and inherently safe categories; otherwise the title, the price against its
// category ceiling and the brand of the attributes. A product that passes gets its
// authorized_products row (which translation requires); one that fails gets nothing and is
// checked again next run. products.status is never changed. A dry run writes nothing.
//
// Arguments: limit (default 500, at least 1), min_age_hours (default 0), dry_run, category.
class Task8BAutoVerifyMacro : public TaskMacroBase<Task8BAutoVerifyMacro> {
public:
    static constexpr const char *kId = "task8b-auto-verify";
    static constexpr const char *kDescription =
        "Multi-layer automated brand-safety check; auto-authorizes safe products without seller outreach.";

    // The store to work on; the program's shared store when none is given.
    explicit Task8BAutoVerifyMacro(ZadodeduvDB *db = nullptr) : db_(db) {}

    TaskResult run(const QVariantMap &args, const TaskProgressFn &progress, std::stop_token stop) const override;

    // The brand named by a product's specifications_zh: an object's "品牌" or "brand" member, or
    // the "value" of the first name/value (or key/value) element whose name is "品牌" or
    // "brand" in any case. Nothing for anything else; the brand is returned as written.
    static std::optional<QString> parseSpecsBrand(const std::optional<QString> &specs);

    // Pass for no brand or a generic value ("无品牌", "oem", ...), fail when the brand contains
    // a banned needle, warn for any other named brand.
    static CheckResult checkSpecsBrand(const std::optional<QString> &brand, const BannedBrandTerms &banned);

    // The provider's target platforms when they are a non-empty JSON list of texts, else the
    // source type's default: ["amazon"] for manual sellers and legacy 3C, else
    // ["aliexpress", "ebay", "etsy"].
    static QStringList resolvePlatforms(const std::optional<QString> &providerJson, const QString &sourceType);

    // The compact JSON object stored in auto_check_results.
    static QString buildResults(CheckResult brand, CheckResult price, const QString &category, double priceCny,
                                const QStringList &skipped);

private:
    ZadodeduvDB *db_;
};

} // namespace zd
