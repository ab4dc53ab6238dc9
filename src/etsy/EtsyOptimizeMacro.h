#pragma once

#include "core/json/AttributeList.h"
#include "tasks/TaskMacro.h"

#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace zd {

class ZadodeduvDB;

// "etsy-optimize": rewrites the title, description and tags of products waiting for Etsy and
// stores them in products_en (title_etsy, description_etsy, tags_json), where "etsy-draft"
// reads them. It takes, in id order, products at "imported" (set from outside the program) and
// products whose Etsy channel row (same id_1688) the channel import left at "imported". Done,
// a product at "imported" moves to "optimized", and so does its channel row; products.status
// of a channel product stays as it is, so the other marketplaces' generators still see it.
// The texts and the moves of one product are stored together or not at all.
//
// The text rules are static and pure but for the random choice of the title's prefix word and
// gift suffix.
class EtsyOptimizeMacro : public TaskMacroBase<EtsyOptimizeMacro> {
public:
    static constexpr const char *kId = "etsy-optimize";
    static constexpr const char *kDescription =
        "Rewrite imported Etsy products' title/description/tags for SEO; advance status to 'optimized'.";

    // One of `n` equally likely choices, 0 to n - 1. Empty: the system's random source.
    using Chooser = std::function<int(int n)>;

    // `db`: the store to use, the program's shared store when none; `choose`: the random
    // source of the titles.
    explicit EtsyOptimizeMacro(ZadodeduvDB *db = nullptr, Chooser choose = {}) : db_(db), choose_(std::move(choose)) {}

    TaskResult run(const QVariantMap &args, const TaskProgressFn &progress, std::stop_token stop) const override;

    using SpecEntry = ListingAttribute;

    // Sourcing and marketing phrases ("factory direct", "cross-border", "TikTok", a leading
    // "new") removed, white space runs made one blank, trimmed.
    static QString applyScrub(const QString &title);
    // Every blank-separated word with its first character upper-cased and the rest lower-cased
    // (UV becomes Uv); blanks are kept as they are.
    static QString titleCase(const QString &text);
    // The scrubbed, title-cased title behind a category word (unless it already begins with
    // it) with a gift phrase when there is room: at most 140 characters, cut with "..." beyond.
    // Empty for an empty title.
    static QString optimizeTitle(const QString &title, const QString &category, const Chooser &choose = {});
    // The specifications JSON as entries; nothing when it is not usable (not JSON, a scalar, an
    // array holding something other than objects).
    static std::optional<std::vector<SpecEntry>> parseSpecsArray(const QString &json);
    // The listing description: title, about, specifications, category, care and shipping
    // sections, each behind its emoji heading, an empty line between them.
    static QString optimizeDescription(const QString &descEn, const QString &titleEn, const QString &specsJSON,
                                       const QString &category);
    // Up to 13 distinct tags of at most 20 characters: the category's tags, title words and
    // word pairs, material and colour values, generic tags.
    static QStringList generateTags(const QString &titleEn, const QString &category, const QString &specsJSON);

private:
    ZadodeduvDB *db_ = nullptr;
    Chooser choose_;
};

} // namespace zd
