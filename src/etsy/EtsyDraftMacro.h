#pragma once

#include "core/Environment.h"
#include "tasks/TaskMacro.h"

#include <QStringList>

#include <optional>

namespace zd {

class ZadodeduvDB;

// "etsy-draft": creates an Etsy draft listing, with up to ten passed images, for every product
// that the Etsy optimiser finished ("optimized" in products.status, or on its Etsy channel row
// of the same id_1688) and that has no Etsy row in platform_listings yet; records the listing
// there ("etsy", "draft", the listing id) and moves the channel row to "listed".
//
// Configuration: the token file (EtsyTokens) for the seller's access token and shop id; the
// environment for ETSY_API_KEY and ETSY_SHARED_SECRET (both required), ETSY_SHOP_ID (over the
// token file's; decimal digits), ETSY_SHIPPING_PROFILE_ID and ETSY_READINESS_STATE_ID (else
// asked of the shop), ETSY_DEFAULT_TAXONOMY_ID, ETSY_WHEN_MADE and ETSY_DEFAULT_QUANTITY.
// Arguments: "limit", "dry_run" (check and count, create and write nothing), "skip_images".
//
// The listing is recorded as soon as Etsy created it, before the images, so no later run
// drafts the product twice; a product whose images could not be looked up counts as failed all
// the same. One product's failure never stops the run; cancellation is looked at before each
// product. Runs are serialised process-wide (two at once would draft the same products).
class EtsyDraftMacro : public TaskMacroBase<EtsyDraftMacro> {
public:
    static constexpr const char *kId = "etsy-draft";
    static constexpr const char *kDescription = "Create Etsy draft listings via Open API v3 for optimized products.";

    struct Options {
        ZadodeduvDB *db = nullptr;     // the program's shared store when none
        EnvironmentLookup environment; // the process environment when empty
        // Test seam: Etsy played by a server on this machine (EtsyAPIClient::forLocalServer),
        // e.g. "http://127.0.0.1:<port>/v3/application". Empty: Etsy itself.
        QString localApiBase;
    };

    EtsyDraftMacro() = default;
    explicit EtsyDraftMacro(Options options) : options_(std::move(options)) {}

    TaskResult run(const QVariantMap &args, const TaskProgressFn &progress, std::stop_token stop) const override;

    // The text without white space at both ends, cut to at most `max` characters (grapheme
    // clusters): the first max - 1, trimmed again, and "…".
    static QString truncate(const QString &text, qsizetype max);
    // US cents of a price in dollars: 599 for a price that is not finite or not above 0, else
    // the nearest whole number of cents (halves away from zero), at least 100. Nothing when
    // the cents do not fit in 64 bits.
    static std::optional<qint64> usdToMinor(double usd);
    // The listing's "price": cents (not negative) as a decimal amount with two decimals
    // ("12.50"), whatever the locale.
    static QString priceText(qint64 cents);
    // Up to 13 trimmed, non-empty tags of a JSON array of texts, in order; empty for anything
    // else (invalid JSON, an object, one element that is no text).
    static QStringList parseTagsJSON(const QString &text);

private:
    Options options_;
};

} // namespace zd
