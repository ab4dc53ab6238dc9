#pragma once

#include "listings/amazon/AmazonExportProduct.h"
#include "listings/amazon/AmazonFlatFileSchema.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace zd {

class BannedTermsCache;
class ZadodeduvDB;

// The listing content of an Amazon row: whether a title may be listed at all, the five bullet
// points, the description, the search terms, the model name, the cleaning of titles from
// phrases Amazon rejects, and the cells every product row shares. Anything Chinese that reached
// the English fields is filtered out or stripped here. Apart from the banned-brand cache
// (amazonBannedBrandCache()) nothing keeps state.
class AmazonContent {
public:
    static constexpr int kBulletCount = 5; // bullet_point1..5
    static constexpr int kOtherImages = 8; // other_image_url1..8

    AmazonContent() = delete;

    // Whether the title names a banned brand, through the 300-second cache (the generator's
    // process-wide one unless another is given). A failing store query is passed on unchanged.
    static bool isBannedBrand(const QString &title, ZadodeduvDB &db, BannedTermsCache *cache = nullptr);

    // An attribute that may reach bullets, description and search terms: its name is not
    // blocked, its value names no other sales channel or region, and neither is Chinese.
    static bool isListable(const AmazonSpec &spec);

    // Exactly five texts: "name: value" of the first listable attributes (at most 500
    // bytes each), then empty texts.
    static QStringList generateBulletPoints(const AmazonSpecs &specs);
    // The title, a blank line, one "name: value" line per listable attribute; promotional
    // phrases removed; at most 2000 bytes.
    static QString generateDescription(const QString &title, const AmazonSpecs &specs);
    // The distinct words (a-z and 0-9 only) of the title and the listable values, sorted,
    // blank-separated, at most 250 bytes.
    static QString generateSearchTerms(const QString &title, const AmazonSpecs &specs);

    // The three texts above for one product, each attribute judged listable once for all.
    struct Texts {
        QStringList bullets;
        QString description;
        QString searchTerms;
    };
    static Texts generateTexts(const QString &title, const AmazonSpecs &specs);
    // The first three words of two characters or more, at most 50 characters, else
    // "Generic Model".
    static QString deriveModelName(const QString &title);
    // Without "Best Selling", "Cross Border" and a standalone "Amazon" ("New Amazon" becomes
    // "New"), without Chinese, blanks collapsed.
    static QString cleanProhibited(const QString &text);

    // Tabs, carriage returns and line feeds become blanks, then the ends are trimmed.
    static QString cellClean(const QString &value);

    // Fills the cells every row of the product shares (identity, texts, fixed commercial
    // values, type values, type-specific attributes, images) and returns the row. An empty
    // gallery leaves the image cells untouched.
    static AmazonRow buildCommonFields(AmazonRow row, const AmazonExportProduct &prod,
                                       const AmazonProductTypeInfo &typeInfo, const QString &sku, const QString &title,
                                       const QString &description, const QStringList &bullets,
                                       const QString &searchTerms, const QString &modelName,
                                       const std::vector<AmazonExportImage> &gallery);
};

// The Amazon generator's process-wide banned-brand cache (the cache-invalidate task reports it
// as "Task1AmazonExcelGenMacro.bannedCache").
BannedTermsCache &amazonBannedBrandCache();
// Empties that cache: the next banned-brand test reloads brand_list. Called by the
// cache-invalidate task.
void invalidateAmazonBannedBrandCache();

} // namespace zd
