/*
 * Creates Etsy draft listings for products that reached the optimized status and have no Etsy row
 * in platform_listings yet. run reads the arguments, waits for any other run, loads the tokens and
 * credentials, and resolves the shipping profile and readiness state through shopSettingId
 * (environment first, else the shop's lists). It then selects the products and hands each one, in
 * id order, to a single DraftRun. For each product, draft reads the English texts and checks them,
 * creates the listing, records it, uploads images and marks the channel row listed; a failure
 * anywhere only counts that product as failed. The static helpers truncate, usdToMinor, priceText
 * and parseTagsJSON shape the title, description, price and tags.
 */
#include "etsy/EtsyDraftMacro.h"

#include "core/Error.h"
#include "core/json/Json.h"
#include "core/store/ProductStatus.h"
#include "core/store/ZadodeduvDB.h"
#include "core/text/Text.h"
#include "etsy/EtsyAPIClient.h"
#include "etsy/EtsyTokens.h"
#include "tasks/RunLock.h"
#include "tasks/TaskArgs.h"
#include "tasks/TaskError.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>
#include <functional>
#include <mutex>

namespace zd {

namespace {

// Message given to credentialMissing when EtsyTokens::load throws; it tells the user where the
// tokens are expected.
const QString kTokensService =
    QStringLiteral("Etsy OAuth tokens (run `task:auth login` in etsy/, or place etsy-tokens.json at "
                   "~/Library/Application Support/Zadodeduv/)");
// Passed as `missing` to shopSettingId, so it becomes the text of the externalAPIFailure thrown
// when no shipping profile id can be found.
const QString kNoShippingProfile =
    QStringLiteral("No shop shipping profiles. Create one in Shop Manager or set ETSY_SHIPPING_PROFILE_ID.");
const QString kNoReadinessState = QStringLiteral("No readiness_state definitions. Set ETSY_READINESS_STATE_ID.");

// Decimal text of a number, used for progress messages, SQL literals and request parameters alike.
QString n(qint64 value)
{
    return QString::number(value);
}

// A variable that is set, not empty, and a decimal integer.
std::optional<qint64> integerVariable(const EnvironmentLookup &env, const QString &name)
{
    const std::optional<QString> value = env(name);
    if (!value || value->isEmpty())
        return std::nullopt;
    // Text that parseStrictInt refuses gives nothing as well, so callers fall back exactly as for
    // an unset variable.
    return text::parseStrictInt(*value);
}

std::optional<qint64> decimalText(const QJsonValue &value)
{
    // Only a JSON string is parsed; a JSON number yields nothing here, which is why callers try
    // json::toInteger first.
    return value.isString() ? text::parseStrictInt(value.toString()) : std::nullopt;
}

// An id of the shop's settings: the environment variable when it holds one, else picked from
// the shop's list at `path` (an empty list, or nothing picked, throws `missing`).
qint64 shopSettingId(const EtsyAPIClient &client, const EnvironmentLookup &env, const QString &variable,
                     const QString &path, const QString &missing,
                     const std::function<std::optional<qint64>(const QList<QJsonObject> &)> &pick)
{
    // A variable that is set but not an integer (e.g. "abc") is ignored, and the id is fetched
    // from the shop instead.
    if (auto id = integerVariable(env, variable))
        return *id;
    // Called only when the variable gave nothing, so a configured id costs no request; an error
    // from getJSON propagates and ends the run.
    const QList<QJsonObject> list = client.getJSON(path);
    const std::optional<qint64> id = list.isEmpty() ? std::nullopt : pick(list);
    if (!id)
        throw TaskError::externalAPIFailure(QStringLiteral("etsy"), 0, missing);
    return *id;
}

// Only the first profile counts, even when a later one has an id.
std::optional<qint64> firstProfileId(const QList<QJsonObject> &profiles)
{
    // front() is reached only with a non-empty list, because shopSettingId never calls pick on an
    // empty one.
    const QJsonValue id = profiles.front().value(QStringLiteral("shipping_profile_id"));
    if (auto value = json::toInteger(id))
        return value;
    // When the first profile's id is neither an integer nor digit text, the result is empty and
    // shopSettingId throws kNoShippingProfile.
    return decimalText(id);
}

// The first "made_to_order" definition, else the first one.
std::optional<qint64> madeToOrderStateId(const QList<QJsonObject> &states)
{
    // Starts at the first definition, so the fallback holds when no entry has readiness_state
    // "made_to_order".
    const QJsonObject *chosen = &states.front();
    for (const QJsonObject &state : states) {
        const QJsonValue kind = state.value(QStringLiteral("readiness_state"));
        if (kind.isString() && kind.toString() == QLatin1String("made_to_order")) {
            chosen = &state;
            break;
        }
    }
    // The id is tried as readiness_state_id (integer), then id (integer), then readiness_state_id
    // as digit text; an "id" given as text is not tried.
    if (auto value = json::toInteger(chosen->value(QStringLiteral("readiness_state_id"))))
        return value;
    if (auto value = json::toInteger(chosen->value(QStringLiteral("id"))))
        return value;
    return decimalText(chosen->value(QStringLiteral("readiness_state_id")));
}

// The listing defaults of a run.
struct Defaults {
    QString shopId;
    qint64 shippingProfileId = 0;
    qint64 readinessStateId = 0;
    qint64 taxonomyId = 0;
    QString whenMade;
    qint64 quantity = 99;
};

Defaults listingDefaults(const EnvironmentLookup &env)
{
    Defaults d;
    // Unset or non-integer gives 0, which draft treats as "no default" because it requires a value
    // of at least 1.
    d.taxonomyId = integerVariable(env, QStringLiteral("ETSY_DEFAULT_TAXONOMY_ID")).value_or(0);
    const std::optional<QString> whenMade = env(QStringLiteral("ETSY_WHEN_MADE"));
    // A set variable is used trimmed even when that leaves it empty; only an unset one gives
    // "made_to_order".
    d.whenMade = whenMade ? text::trimSpacesAndTabs(*whenMade) : QStringLiteral("made_to_order");
    // Keeps the quantity within 1..999: 0 becomes 1, 5000 becomes 999, and unset gives 99.
    d.quantity = std::clamp<qint64>(integerVariable(env, QStringLiteral("ETSY_DEFAULT_QUANTITY")).value_or(99), 1, 999);
    return d;
}

// The first of the columns that is not NULL (an empty text counts), else the empty text.
QString firstPresent(const Row &row, const QString &first, const QString &second)
{
    // Because an empty text counts, an empty title_etsy hides a filled title_en; the draft then
    // fails on the empty title.
    if (auto value = row.string(first))
        return *value;
    return row.string(second).value_or(QString());
}

// Holds references to the database, client, defaults and progress callback owned by run's frame,
// so it must not outlive run. One instance serves a whole run, and draft is called once per
// selected row.
class DraftRun {
public:
    DraftRun(ZadodeduvDB &db, const EtsyAPIClient &client, const Defaults &defaults, bool dryRun, bool skipImages,
             const TaskProgressFn &progress)
        : db_(db), client_(client), d_(defaults), dryRun_(dryRun), skipImages_(skipImages), progress_(progress)
    {
    }

    // Whether the product was drafted (or, in a dry run, would be).
    bool draft(const Row &row, qint64 position, qint64 total) const
    {
        const std::optional<qint64> id = row.intValue(QStringLiteral("id"));
        const std::optional<QString> id1688 = row.string(QStringLiteral("id_1688"));
        // A row whose id or id_1688 is NULL fails before any progress report or query.
        if (!id || !id1688)
            return false;
        reportProgress(progress_, position, total,
                       QStringLiteral("Drafting ") + n(position) + QLatin1Char('/') + n(total) + QStringLiteral(": ") +
                           *id1688);

        std::optional<Row> texts;
        try {
            // Only the first products_en row is used; a query error or a missing row makes the
            // product fail.
            texts = db_.queryFirst(QStringLiteral("SELECT title_etsy, title_en, description_etsy, description_en,\n"
                                                  "       etsy_taxonomy_id, price_usd, tags_json\n"
                                                  "FROM products_en WHERE product_id = ") +
                                   n(*id) + QStringLiteral(" LIMIT 1"));
        } catch (const Error &) {
            return false;
        }
        if (!texts)
            return false;
        // Titles are cut to 140 grapheme clusters and descriptions to 49000; a text that is empty
        // after trimming fails the product.
        const QString title = EtsyDraftMacro::truncate(
            firstPresent(*texts, QStringLiteral("title_etsy"), QStringLiteral("title_en")), 140);
        if (title.isEmpty())
            return false;
        const QString description = EtsyDraftMacro::truncate(
            firstPresent(*texts, QStringLiteral("description_etsy"), QStringLiteral("description_en")), 49000);
        if (description.isEmpty())
            return false;
        qint64 taxonomyId = texts->intValue(QStringLiteral("etsy_taxonomy_id")).value_or(0);
        // The product's own etsy_taxonomy_id wins when it is at least 1. Otherwise the environment
        // default is used, and when that is also below 1 the product fails.
        if (taxonomyId < 1)
            taxonomyId = d_.taxonomyId;
        if (taxonomyId < 1)
            return false;
        // A NULL price becomes 0.0, which usdToMinor turns into 599 cents. Only an amount too
        // large for 64-bit cents fails here.
        const std::optional<qint64> cents =
            EtsyDraftMacro::usdToMinor(texts->doubleValue(QStringLiteral("price_usd")).value_or(0.0));
        if (!cents)
            return false;
        // NULL tags_json reads as "[]", giving no tags. Malformed JSON also gives no tags rather
        // than failing the product.
        const QStringList tags =
            EtsyDraftMacro::parseTagsJSON(texts->string(QStringLiteral("tags_json")).value_or(QStringLiteral("[]")));
        // A dry run stops after every check and before any request or write, so its counts are
        // those that pass these checks.
        if (dryRun_)
            return true;

        // The parameters of the draft-listing request, which includes the shop's resolved shipping
        // profile and readiness state for every product.
        QList<QPair<QString, QString>> params = {
            {QStringLiteral("quantity"), n(d_.quantity)},
            {QStringLiteral("title"), title},
            {QStringLiteral("description"), description},
            {QStringLiteral("price"), EtsyDraftMacro::priceText(*cents)},
            {QStringLiteral("who_made"), QStringLiteral("i_did")},
            {QStringLiteral("when_made"), d_.whenMade},
            {QStringLiteral("taxonomy_id"), n(taxonomyId)},
            {QStringLiteral("shipping_profile_id"), n(d_.shippingProfileId)},
            {QStringLiteral("readiness_state_id"), n(d_.readinessStateId)},
            {QStringLiteral("is_supply"), QStringLiteral("false")},
        };
        // Each tag goes in as its own "tags" pair; the key is repeated once per tag.
        for (const QString &tag : tags)
            params.append({QStringLiteral("tags"), tag});

        qint64 listingId = 0;
        try {
            // If creation fails, nothing is recorded, so the product stays eligible for the next
            // run.
            listingId = client_.createDraftListing(d_.shopId, params);
        } catch (const Error &) {
            return false;
        }

        // Recorded before the images: the listing exists on Etsy now, and a product recorded
        // here is never drafted again.
        try {
            // The listing id is quoted as text. If a row for this product and platform already
            // exists, it is updated to this listing id and draft status.
            db_.runSQL(QStringLiteral("INSERT INTO platform_listings (product_id, platform, platform_product_id, "
                                      "status)\nVALUES (") +
                       n(*id) + QStringLiteral(", ") + ProductStatus::sqlValue(ListingPlatform::kEtsy) +
                       QStringLiteral(", ") + ZadodeduvDB::escape(n(listingId)) + QStringLiteral(", ") +
                       ProductStatus::sqlValue(ListingStatus::kDraft) +
                       QStringLiteral(")\nON CONFLICT(product_id, platform) DO UPDATE SET\n"
                                      "  platform_product_id = excluded.platform_product_id,\n"
                                      "  status              = excluded.status"));
        } catch (const Error &) {
            return false;
        }

        // Stays true when images are skipped; only a failed image lookup turns it false, not
        // individual upload failures.
        bool imagesLookedUp = true;
        if (!skipImages_)
            imagesLookedUp = uploadImages(*id, listingId);

        // The channel row of this product: the one of the same id_1688 (channel rows carry ids
        // of their own). An empty id_1688 names no product's row.
        if (!id1688->isEmpty()) {
            try {
                // Updates every etsy_products row with this id_1688. A failure here fails the
                // product even though the listing and its record already exist.
                db_.runSQL(QStringLiteral("UPDATE etsy_products SET status = ") +
                           ProductStatus::sqlValue(ChannelStatus::kListed) + QStringLiteral(" WHERE id_1688 = ") +
                           ZadodeduvDB::escape(*id1688));
            } catch (const Error &) {
                return false;
            }
        }
        // A false result from the image lookup counts the product as failed, although its listing
        // is recorded and will not be drafted again.
        return imagesLookedUp;
    }

private:
    // Uploads the product's passed images in their order; a failed download or upload is
    // skipped. False when the images could not be looked up.
    bool uploadImages(qint64 productId, qint64 listingId) const
    {
        // At most ten passed images, in sort_order, whatever their image_type.
        Rows images;
        try {
            images = db_.query(QStringLiteral("SELECT image_url FROM products_images_ok\nWHERE product_id = ") +
                               n(productId) + QStringLiteral(" AND passed = 1\nORDER BY sort_order\nLIMIT 10"));
        } catch (const Error &) {
            return false;
        }
        for (const Row &image : images) {
            // A NULL url reads as empty and is skipped without an attempt.
            const QString url = image.string(QStringLiteral("image_url")).value_or(QString());
            if (url.isEmpty())
                continue;
            try {
                // The client's imagesFromPublicHostsOnly setting is passed on to the download.
                const EtsyAPIClient::Image picture =
                    EtsyAPIClient::downloadImage(url, client_.imagesFromPublicHostsOnly());
                client_.uploadListingImage(d_.shopId, listingId, picture.bytes, picture.filename);
            } catch (const Error &) {
                // The listing keeps the images that made it.
            }
        }
        // Returns true even when every download or upload failed.
        return true;
    }

    ZadodeduvDB &db_;
    const EtsyAPIClient &client_;
    // Refers to run's Defaults, which stays alive for the whole loop.
    const Defaults &d_;
    bool dryRun_;
    bool skipImages_;
    // A reference to run's callback, used for the per-product progress messages.
    const TaskProgressFn &progress_;
};

} // namespace

TaskResult EtsyDraftMacro::run(const QVariantMap &args, const TaskProgressFn &progress, std::stop_token stop) const
{
    // A limit below 1 leaves the selection query without a LIMIT clause.
    const qint64 limit = args::count(args, QStringLiteral("limit"), 0, 0);
    const bool dryRun = args::flagOffByDefault(args, QStringLiteral("dry_run"));
    const bool skipImages = args::flagOffByDefault(args, QStringLiteral("skip_images"));

    // Wait for a run in progress; a stop while waiting ends this one.
    const std::unique_lock<std::timed_mutex> serial = waitForRunOf<EtsyDraftMacro>(stop);

    // Options can supply the environment, so the same lookup drives credentials, the shop id and
    // the listing defaults.
    const EnvironmentLookup env = options_.environment ? options_.environment : processEnvironment();
    EtsyTokens tokens;
    try {
        // Any load error is reported as missing credentials, and the cause is not passed on.
        tokens = EtsyTokens::load();
    } catch (const Error &) {
        throw TaskError::credentialMissing(kTokensService);
    }

    // An unset variable reads as empty, so unset and empty are both refused below.
    const QString apiKey = env(QStringLiteral("ETSY_API_KEY")).value_or(QString());
    const QString sharedSecret = env(QStringLiteral("ETSY_SHARED_SECRET")).value_or(QString());
    if (apiKey.isEmpty())
        throw TaskError::credentialMissing(QStringLiteral("ETSY_API_KEY env var"));
    // Etsy refuses a key without its secret, so a run without one could only fail.
    if (sharedSecret.isEmpty())
        throw TaskError::credentialMissing(QStringLiteral("ETSY_SHARED_SECRET env var"));

    // A set but empty ETSY_SHOP_ID does not fall back to the token file. The id goes into
    // request paths, so only digits pass.
    const std::optional<QString> shopVariable = env(QStringLiteral("ETSY_SHOP_ID"));
    // When ETSY_SHOP_ID is unset and the token file has no shop id, the empty text fails isShopId.
    const QString shopId = shopVariable ? *shopVariable : tokens.shopId.value_or(QString());
    if (!EtsyAPIClient::isShopId(shopId))
        throw TaskError::credentialMissing(QStringLiteral("ETSY_SHOP_ID env var (or shop_id in etsy-tokens.json)"));

    // Total 0 because the number of products is not known yet.
    reportProgress(progress, 0, 0, QStringLiteral("Resolving shop profiles via Etsy API…"));
    // A non-empty localApiBase sends all requests to that local server; otherwise the client talks
    // to Etsy.
    const EtsyAPIClient client =
        options_.localApiBase.isEmpty()
            ? EtsyAPIClient(apiKey, sharedSecret, tokens.accessToken)
            : EtsyAPIClient::forLocalServer(apiKey, sharedSecret, tokens.accessToken, options_.localApiBase);
    const QString shop = QStringLiteral("/shops/") + shopId;
    // The shipping profile is resolved before the readiness state, and either one may throw. That
    // ends the run before any product is touched.
    const qint64 shippingProfile =
        shopSettingId(client, env, QStringLiteral("ETSY_SHIPPING_PROFILE_ID"),
                      shop + QStringLiteral("/shipping-profiles"), kNoShippingProfile, firstProfileId);
    const qint64 readinessState =
        shopSettingId(client, env, QStringLiteral("ETSY_READINESS_STATE_ID"),
                      shop + QStringLiteral("/readiness-state-definitions"), kNoReadinessState, madeToOrderStateId);
    Defaults defaults = listingDefaults(env);
    defaults.shopId = shopId;
    defaults.shippingProfileId = shippingProfile;
    defaults.readinessStateId = readinessState;

    ZadodeduvDB &db = options_.db ? *options_.db : ZadodeduvDB::shared();
    const QString optimized = ProductStatus::sqlValue(ProductStatus::kOptimized);
    // Products at "optimized" themselves (the outside path) or on their Etsy channel row (the
    // optimiser inside the program leaves products.status alone).
    const Rows selected =
        db.query(QStringLiteral("SELECT p.id, p.id_1688\nFROM products p\n"
                                "LEFT JOIN platform_listings pl ON pl.product_id = p.id AND pl.platform = ") +
                 ProductStatus::sqlValue(ListingPlatform::kEtsy) + QStringLiteral("\nWHERE (p.status = ") + optimized +
                 QStringLiteral("\n       OR EXISTS (SELECT 1 FROM etsy_products e\n"
                                "                  WHERE e.id_1688 = p.id_1688 AND e.status = ") +
                 ProductStatus::sqlValue(ChannelStatus::kOptimized) +
                 QStringLiteral("))\n  AND pl.id IS NULL\nORDER BY p.id ASC\n") +
                 (limit >= 1 ? QStringLiteral("LIMIT ") + n(limit) : QString()));
    // The query kept only products with no Etsy platform_listings row (pl.id IS NULL), in
    // ascending id order. Products already drafted are therefore never selected twice.
    const qint64 total = qint64(selected.size());
    reportProgress(progress, 0, total,
                   QStringLiteral("Found ") + n(total) + QStringLiteral(" optimized products to list."));
    if (total == 0)
        return {0, 0, QStringLiteral("No products in 'optimized' status without an Etsy listing."), {}};

    const DraftRun draftRun(db, client, defaults, dryRun, skipImages, progress);
    qint64 drafted = 0;
    qint64 failed = 0;
    for (qint64 i = 0; i < total; ++i) {
        // Cancellation is checked only between products, so a product already being drafted is
        // finished first.
        throwIfCancelled(stop);
        // Positions are 1-based for the progress text: the first of 5 shows "1/5".
        if (draftRun.draft(selected[size_t(i)], i + 1, total))
            ++drafted;
        else
            ++failed;
    }

    QString summary;
    if (dryRun) {
        summary = QStringLiteral("Dry run: would draft ") + n(drafted) + QStringLiteral(" listings, ") + n(failed) +
                  QStringLiteral(" would fail.");
    } else {
        // For example, 3 drafted and 1 failed gives "Created 3 Etsy draft listings, 1 failed."
        summary = QStringLiteral("Created ") + n(drafted) + QStringLiteral(" Etsy draft listings");
        if (failed > 0)
            summary += QStringLiteral(", ") + n(failed) + QStringLiteral(" failed");
        summary += QLatin1Char('.');
    }
    // total_eligible is the number selected, which equals drafted plus failed.
    QVariantMap metrics{{QStringLiteral("drafted"), drafted},
                        {QStringLiteral("failed"), failed},
                        {QStringLiteral("total_eligible"), total},
                        {QStringLiteral("dry_run"), dryRun}};
    return {drafted, failed, summary, metrics};
}

QString EtsyDraftMacro::truncate(const QString &text, qsizetype max)
{
    // The length is measured after trimming, so surrounding white space never forces a cut.
    const QString trimmed = text.trimmed();
    if (text::graphemeCount(trimmed) <= max)
        return trimmed;
    // With max 5, "abcdefg" (7 clusters) gives "abcd" plus "…", which is 5 clusters. With max 4,
    // "ab cdef" gives "ab " trimmed to "ab" plus "…", which is only 3.
    return text::graphemePrefix(trimmed, max - 1).trimmed() + QChar(0x2026);
}

std::optional<qint64> EtsyDraftMacro::usdToMinor(double usd)
{
    // NaN, infinities, 0 and negative amounts all give 599 rather than failing.
    if (!std::isfinite(usd) || usd <= 0)
        return 599;
    // For example, 12.345 gives 1234.5, which rounds to 1235; 0.5 gives 50.
    const double cents = std::round(usd * 100.0);
    // 2^63 is exactly representable; anything at or above it does not fit.
    if (cents >= 9223372036854775808.0)
        return std::nullopt;
    // Any nonzero price below one dollar is raised to 100: 50 becomes 100.
    return std::max<qint64>(static_cast<qint64>(cents), 100);
}

QString EtsyDraftMacro::priceText(qint64 cents)
{
    const qint64 part = cents % 100;
    // 1250 gives "12.50", 1205 gives "12.05" because the ".0" is added when the part is under 10,
    // and 100 gives "1.00".
    return n(cents / 100) + (part < 10 ? QStringLiteral(".0") : QStringLiteral(".")) + n(part);
}

QStringList EtsyDraftMacro::parseTagsJSON(const QString &text)
{
    const std::optional<QJsonDocument> doc = json::tryParse(text.toUtf8());
    // Invalid JSON and any non-array document (an object, a bare string) give no tags.
    if (!doc || !doc->isArray())
        return {};
    const QJsonArray array = doc->array();
    QStringList tags;
    // The first pass rejects the whole array when any element is not a string: ["a", 1] gives
    // nothing.
    for (const QJsonValue &value : array) {
        if (!value.isString())
            return {};
    }
    for (const QJsonValue &value : array) {
        // The second pass trims each element and drops empties, so [" a ", "", "b"] gives ["a",
        // "b"]; it stops at the 13th kept tag.
        const QString tag = value.toString().trimmed();
        if (tag.isEmpty())
            continue;
        tags.append(tag);
        if (tags.size() == 13)
            break;
    }
    return tags;
}

} // namespace zd
