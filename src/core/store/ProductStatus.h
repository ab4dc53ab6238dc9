#pragma once

#include <QLatin1String>
#include <QString>

#include <initializer_list>
#include <span>

// The one place where the status texts of the store are written. Every task selects the rows it
// works on by these texts and writes the next one with plain SQL, and the outside scraper and
// uploader scripts read and write the same values in the same file, so the spelling is a
// contract: lower-case ASCII words joined by underscores, compared exactly. Use the names below,
// never a literal of your own.
//
// The road of a product: discovered -> (brand prefilter) -> detail_scraped (outside scraper) ->
// images_checked (image check) -> authorisation recorded in authorized_products, status unchanged
// (auto-verification) -> translated (translation) -> ae_enriched (clean-image gate) -> one of the
// exported values (generators). skipped and failed are off-ramps (with products.skip_reason); a
// product leaves them only when something outside the program resets it.
namespace zd::ProductStatus {

// Values of products.status. Comments name the writers inside the program.
inline constexpr QLatin1String kDiscovered("discovered");          // column default
inline constexpr QLatin1String kBrandSafe("brand_safe");           // outside only
inline constexpr QLatin1String kDetailScraped("detail_scraped");   // the outside detail scraper
inline constexpr QLatin1String kImagesChecked("images_checked");   // image check, >= 3 gallery images passed
inline constexpr QLatin1String kAuthorized("authorized");          // outside only
inline constexpr QLatin1String kTranslated("translated");          // translation
inline constexpr QLatin1String kAeEnriched("ae_enriched");         // clean-image gate
inline constexpr QLatin1String kAeExported("ae_exported");         // AliExpress generator (not in a dry run)
inline constexpr QLatin1String kAmazonExported("amazon_exported"); // Amazon generator (not in a dry run)
inline constexpr QLatin1String kCsvGenerated("csv_generated");     // eBay CSV generator (not in a dry run)
inline constexpr QLatin1String kOptimized("optimized");            // Etsy optimiser
inline constexpr QLatin1String kImported("imported");              // outside only (in products)
inline constexpr QLatin1String kExported("exported");              // outside only
inline constexpr QLatin1String kEbayExported("ebay_exported");     // outside only
inline constexpr QLatin1String kBrandVerified("brand_verified");   // outside only
inline constexpr QLatin1String kBrandBlocked("brand_blocked");     // outside only
inline constexpr QLatin1String kSkipped("skipped");                // brand prefilter, image check, clean-image gate
inline constexpr QLatin1String kFailed("failed");                  // translation, clean-image gate

// The accepted statuses of the selections that take more than one value, in the order their
// IN lists name them.
inline constexpr QLatin1String kEbayImportInputs[] = {kTranslated, kAeEnriched, kExported, kAmazonExported,
                                                      kAeExported};
inline constexpr QLatin1String kEtsyImportInputs[] = {kAeEnriched, kAeExported, kBrandVerified, kTranslated};
inline constexpr QLatin1String kEbayCsvInputs[] = {kImported};
inline constexpr QLatin1String kEbayCsvRegenerateInputs[] = {kImported, kCsvGenerated, kEbayExported};
inline constexpr QLatin1String kAmazonInputs[] = {kTranslated, kAeEnriched};
inline constexpr QLatin1String kAmazonRegenerateInputs[] = {kTranslated, kAeEnriched, kExported, kAmazonExported,
                                                            kAeExported};
inline constexpr QLatin1String kAliExpressInputs[] = {kTranslated, kAeEnriched};
inline constexpr QLatin1String kAliExpressRegenerateInputs[] = {kTranslated, kAeEnriched, kExported, kAeExported};

} // namespace zd::ProductStatus

// Values of the status column of the channel tables (ebay_products, etsy_products,
// amazon_products, aliexpress_products) and of self_hosted_listings.
namespace zd::ChannelStatus {
inline constexpr QLatin1String kPending("pending");   // column default
inline constexpr QLatin1String kImported("imported"); // eBay and Etsy channel imports, on insertion
inline constexpr QLatin1String kOptimized("optimized"); // Etsy optimiser, after rewriting the texts
inline constexpr QLatin1String kListed("listed");     // Etsy draft publisher, after creating the draft
} // namespace zd::ChannelStatus

// platform_listings: one listing per product and platform, with its own status.
namespace zd::ListingStatus {
inline constexpr QLatin1String kPending("pending");   // column default
inline constexpr QLatin1String kDraft("draft");       // Etsy draft publisher
inline constexpr QLatin1String kUploaded("uploaded"); // AliExpress bulk publisher
} // namespace zd::ListingStatus

namespace zd::ListingPlatform {
inline constexpr QLatin1String kEtsy("etsy");
inline constexpr QLatin1String kAliExpress("aliexpress");
} // namespace zd::ListingPlatform

// State values of tables written outside the program and read by the brand prefilter.
namespace zd::SupplierState {
// product_store_targets.status of a product that broke a store's rules.
inline constexpr QLatin1String kViolation("violation");
// providers.trust_level of a shop whose products are skipped, on providers.platform kPlatform1688.
inline constexpr QLatin1String kBlacklisted("blacklisted");
inline constexpr QLatin1String kPlatform1688("1688");
} // namespace zd::SupplierState

namespace zd::ProductStatus {

// An SQL list of status values as the selections write it: "('translated', 'ae_enriched')".
// The values are fixed ASCII words, so quoting them needs no escaping.
QString sqlList(std::span<const QLatin1String> values);
inline QString sqlList(std::initializer_list<QLatin1String> values)
{
    return sqlList(std::span<const QLatin1String>(values.begin(), values.size()));
}

// One status as an SQL literal: "'discovered'".
QString sqlValue(QLatin1String value);

} // namespace zd::ProductStatus
