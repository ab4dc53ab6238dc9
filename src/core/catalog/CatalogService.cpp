/*
 * Loads reference products for one platform and filter set from the cloud, keeps them with
 * lowercased NFC search keys, and serves a searched and sorted view; it also claims and releases
 * products and counts them. The filter setters only store a value and signal; load() builds its
 * query from them and from the shared category choice, runs the request on a worker, and publishes
 * only if no later load has begun. Every worker future is tracked, so the destructor can stop the
 * current load and wait for all of them. products_ and searchKeys_ have the same length and order,
 * index for index.
 */
#include "core/catalog/CatalogService.h"

#include "core/Error.h"
#include "core/WhenReady.h"
#include "core/account/APIClient.h"
#include "core/catalog/AEMainCategoryStore.h"
#include "core/json/DecodingError.h"
#include "core/text/Text.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>
#include <limits>
#include <variant>

namespace zd {

namespace {

// The reply of a list request.
struct ListResponse {
    QList<RefProduct> products;
    qint64 total = 0;

    // Strict: the reply must hold a "products" list and an integer "total"; decoding errors reach
    // the callers' catch blocks as exceptions.
    static ListResponse fromJson(const QJsonValue &json)
    {
        const QJsonObject object = json::requireObject(json);
        ListResponse response;
        response.products = json::requireList<RefProduct>(object, QStringLiteral("products"));
        response.total = json::requireInteger(object, QStringLiteral("total"));
        return response;
    }
};

// The reply of a claim or release: it must decode, but nothing in it is read.
struct ClaimResponse {
    // The three flags are read and discarded; this only checks that the reply decodes as an
    // object.
    static ClaimResponse fromJson(const QJsonValue &json)
    {
        const QJsonObject object = json::requireObject(json);
        json::optionalBool(object, QStringLiteral("claimed"));
        json::optionalBool(object, QStringLiteral("released"));
        json::optionalBool(object, QStringLiteral("alreadyMine"));
        return {};
    }
};

// A query value: everything but the unreserved characters of RFC 3986 is percent-encoded
// (UTF-8), so "&", "=", "+" or "#" inside a value cannot split or end the query.
QString queryValue(const QString &text)
{
    // Example: "a&b=c d" becomes "a%26b%3Dc%20d"; a space is written as "%20", never "+".
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

// Failed carries the user-facing text of an error; Stopped marks a cancelled load, which publishes
// nothing.
struct Failed {
    QString text;
};
struct Stopped {};

} // namespace

QString rawValue(CatalogPlatform platform)
{
    // These raw strings go into queries and claim bodies; they hold only lowercase letters and
    // "_", so they need no escaping.
    switch (platform) {
    case CatalogPlatform::aliexpress:
        return QStringLiteral("aliexpress");
    case CatalogPlatform::ebay:
        return QStringLiteral("ebay");
    case CatalogPlatform::etsy:
        return QStringLiteral("etsy");
    case CatalogPlatform::amazon:
        return QStringLiteral("amazon");
    case CatalogPlatform::shopify:
        return QStringLiteral("shopify");
    case CatalogPlatform::self_hosted:
        return QStringLiteral("self_hosted");
    }
    return QString();
}

QString rawValue(CatalogSort sort)
{
    switch (sort) {
    case CatalogSort::marginDesc:
        return QStringLiteral("marginDesc");
    case CatalogSort::ordersDesc:
        return QStringLiteral("ordersDesc");
    case CatalogSort::priceAsc:
        return QStringLiteral("priceAsc");
    case CatalogSort::priceDesc:
        return QStringLiteral("priceDesc");
    }
    return QString();
}

const QList<CatalogPlatform> &allCatalogPlatforms()
{
    static const QList<CatalogPlatform> all{CatalogPlatform::aliexpress, CatalogPlatform::ebay,
                                            CatalogPlatform::etsy,       CatalogPlatform::amazon,
                                            CatalogPlatform::shopify,    CatalogPlatform::self_hosted};
    return all;
}

const QList<CatalogSort> &allCatalogSorts()
{
    static const QList<CatalogSort> all{CatalogSort::marginDesc, CatalogSort::ordersDesc, CatalogSort::priceAsc,
                                        CatalogSort::priceDesc};
    return all;
}

std::optional<CatalogPlatform> catalogPlatformFromRaw(const QString &raw)
{
    // Exact, case-sensitive match over the list, so "eBay" gives nothing.
    for (CatalogPlatform platform : allCatalogPlatforms()) {
        if (rawValue(platform) == raw)
            return platform;
    }
    return std::nullopt;
}

std::optional<CatalogSort> catalogSortFromRaw(const QString &raw)
{
    for (CatalogSort sort : allCatalogSorts()) {
        if (rawValue(sort) == raw)
            return sort;
    }
    return std::nullopt;
}

CatalogService::CatalogService(APIClient &client, AEMainCategoryStore &categories, QObject *parent)
    : QObject(parent), client_(client), categories_(categories)
{
}

CatalogService::~CatalogService()
{
    // The stop is requested before waiting, so the current load's token reports the stop while the
    // destructor blocks.
    loadStop_.request_stop();
    // The workers use the client; none may outlive the service.
    for (QFuture<void> &future : running_)
        future.waitForFinished();
}

CatalogService &CatalogService::shared()
{
    // Created with new and never deleted, so its destructor never runs for the shared instance.
    static auto *service = new CatalogService(APIClient::shared(), AEMainCategoryStore::shared());
    return *service;
}

void CatalogService::setPlatform(CatalogPlatform platform)
{
    if (platform_ == platform)
        return;
    platform_ = platform;
    emit platformChanged();
}

void CatalogService::setCategory(const QString &category)
{
    if (category_ == category)
        return;
    category_ = category;
    emit categoryChanged();
}

void CatalogService::setMinMargin(double minMargin)
{
    // Non-finite values are ignored with no signal; NaN would otherwise never equal itself and
    // would signal on every call.
    if (!std::isfinite(minMargin) || minMargin_ == minMargin)
        return;
    minMargin_ = minMargin;
    emit minMarginChanged();
}

void CatalogService::setSearchText(const QString &text)
{
    if (searchText_ == text)
        return;
    searchText_ = text;
    emit searchTextChanged();
}

void CatalogService::setSort(CatalogSort sort)
{
    if (sort_ == sort)
        return;
    sort_ = sort;
    emit sortChanged();
}

void CatalogService::setLoading(bool loading)
{
    if (isLoading_ == loading)
        return;
    isLoading_ = loading;
    emit isLoadingChanged();
}

void CatalogService::setErrorMessage(const std::optional<QString> &message)
{
    if (errorMessage_ == message)
        return;
    errorMessage_ = message;
    emit errorMessageChanged();
}

void CatalogService::track(const QFuture<void> &work)
{
    // Pruning before each append keeps the list from growing with futures that have already
    // finished.
    running_.removeIf([](const QFuture<void> &f) { return f.isFinished(); });
    running_.append(work);
}

QString CatalogService::loadQuery() const
{
    // Example: aliexpress, selected id "7", category "  Bags ", minMargin_ 35.9 gives
    // "platform=aliexpress&ae_l1=7&category=Bags&min_margin=35&limit=…", the limit being
    // kLoadLimit.
    QStringList parts{QStringLiteral("platform=") + rawValue(platform_)};
    if (platform_ == CatalogPlatform::aliexpress && !categories_.selectedId().isEmpty())
        parts << QStringLiteral("ae_l1=") + queryValue(categories_.selectedId());
    const QString category = text::trimSpacesAndTabs(category_);
    if (!category.isEmpty())
        parts << QStringLiteral("category=") + queryValue(category);
    // The whole part, written out in full however large (no conversion to an integer type).
    if (minMargin_ > 0)
        parts << QStringLiteral("min_margin=") + QString::number(std::trunc(minMargin_), 'f', 0);
    parts << QStringLiteral("limit=") + QString::number(kLoadLimit);
    return parts.join(QLatin1Char('&'));
}

QString CatalogService::countQuery(CatalogPlatform platform, qint64 minMargin)
{
    // Unlike loadQuery it sends no category filters and takes a whole number; for ebay and 20 it
    // gives "platform=ebay&min_margin=20&limit=…", and anything below 1 leaves min_margin out.
    QStringList parts{QStringLiteral("platform=") + rawValue(platform)};
    if (minMargin >= 1)
        parts << QStringLiteral("min_margin=") + QString::number(minMargin);
    parts << QStringLiteral("limit=") + QString::number(kCountLimit);
    return parts.join(QLatin1Char('&'));
}

QFuture<void> CatalogService::load()
{
    // The old source is stopped and then replaced, so the new worker gets a token that is not yet
    // stopped; the number identifies this load for the completion check.
    loadStop_.request_stop();
    loadStop_ = std::stop_source();
    const quint64 number = ++loadNumber_;
    setLoading(true);
    setErrorMessage(std::nullopt);

    using Outcome = std::variant<QList<RefProduct>, Failed, Stopped>;
    APIClient *client = &client_;
    const QString path = QStringLiteral("/reference/products?") + loadQuery();
    // The worker sees only the client pointer, a copy of the path and the token; no service state
    // is read off the GUI thread.
    QFuture<Outcome> work = QtConcurrent::run([client, path, stop = loadStop_.get_token()]() -> Outcome {
        try {
            return ListResponse::fromJson(client->request("GET", path, std::nullopt, stop)).products;
        } catch (const Cancelled &) {
            return Stopped{};
        } catch (const std::exception &e) {
            // Once a stop was requested, any error is reported as Stopped rather than Failed,
            // since it may stem from the cancel.
            if (stop.stop_requested())
                return Stopped{};
            return Failed{userText(e)};
        }
    });
    track(QFuture<void>(work));

    return whenReadyThen(work, this, [this, number](const Outcome &outcome) {
        // Example: load 1 finishes after load 2 began; loadNumber_ is 2, so load 1's outcome is
        // dropped and isLoading stays true until load 2 publishes.
        if (number != loadNumber_ || std::holds_alternative<Stopped>(outcome))
            return; // superseded or cancelled: the latest load publishes
        if (const auto *products = std::get_if<QList<RefProduct>>(&outcome)) {
            setProducts(*products);
        } else {
            setErrorMessage(std::get<Failed>(outcome).text);
            // A failed load empties the list, unlike the category store, which keeps its old list.
            setProducts({});
        }
        // Emitted for success and failure alike, and before loading is switched off.
        emit productsChanged();
        setLoading(false);
    });
}

namespace {

QStringList searchKeysOf(const RefProduct &product)
{
    // Fixed order: aeTitle, one688TitleZh, sourceCategory; a missing title becomes an empty key,
    // which holds no non-empty needle.
    return {text::nfc(text::lower(product.aeTitle.value_or(QString()))),
            text::nfc(text::lower(product.one688TitleZh.value_or(QString()))),
            text::nfc(text::lower(product.sourceCategory))};
}

} // namespace

void CatalogService::setProducts(QList<RefProduct> products)
{
    // Keys are rebuilt in the same loop order, so searchKeys_[i] always describes products_[i].
    products_ = std::move(products);
    searchKeys_.clear();
    searchKeys_.reserve(products_.size());
    for (const RefProduct &product : products_)
        searchKeys_.append(searchKeysOf(product));
}

QList<RefProduct> CatalogService::visibleProducts() const
{
    // As text::containsCanonical on the lowercased fields, with their side prepared once.
    const QString needle = text::nfc(text::lower(text::trimSpacesAndTabs(searchText_)));
    QList<RefProduct> kept;
    if (needle.isEmpty()) {
        kept = products_;
    } else {
        for (qsizetype i = 0; i < products_.size(); ++i) {
            const QStringList &keys = searchKeys_[i];
            if (keys[0].contains(needle) || keys[1].contains(needle) || keys[2].contains(needle))
                kept.append(products_[i]);
        }
    }

    // The fallbacks send products with a missing value to the end of every sort: -inf for the
    // descending sorts, +inf for ascending price, and -1 below any order count of zero or more.
    static constexpr double inf = std::numeric_limits<double>::infinity();
    std::function<bool(const RefProduct &, const RefProduct &)> before;
    switch (sort_) {
    case CatalogSort::marginDesc:
        before = [](const RefProduct &a, const RefProduct &b) {
            return a.marginPct.value_or(-inf) > b.marginPct.value_or(-inf);
        };
        break;
    case CatalogSort::ordersDesc:
        before = [](const RefProduct &a, const RefProduct &b) {
            return a.ordersCount.value_or(-1) > b.ordersCount.value_or(-1);
        };
        break;
    case CatalogSort::priceAsc:
        before = [](const RefProduct &a, const RefProduct &b) {
            return a.aePriceUsd.value_or(inf) < b.aePriceUsd.value_or(inf);
        };
        break;
    case CatalogSort::priceDesc:
        before = [](const RefProduct &a, const RefProduct &b) {
            return a.aePriceUsd.value_or(-inf) > b.aePriceUsd.value_or(-inf);
        };
        break;
    }
    // Stable, so products with equal keys keep their list order.
    std::stable_sort(kept.begin(), kept.end(), before);
    return kept;
}

void CatalogService::replaceProduct(qint64 productId, const std::function<void(RefProduct &)> &edit)
{
    // Only the first product with that id is edited; an unknown id changes nothing and emits
    // nothing.
    for (qsizetype i = 0; i < products_.size(); ++i) {
        RefProduct &product = products_[i];
        if (product.id == productId) {
            edit(product);
            // Keys are refreshed so a search sees the edited fields at once.
            searchKeys_[i] = searchKeysOf(product);
            emit productsChanged();
            return;
        }
    }
}

QFuture<std::optional<QString>> CatalogService::sendClaimEdit(const QByteArray &method, const QString &path,
                                                              const std::optional<QJsonValue> &body)
{
    APIClient *client = &client_;
    // Every exception is caught inside the worker; the future yields nullopt on success or the
    // error text on failure.
    QFuture<std::optional<QString>> work = QtConcurrent::run([client, method, path, body]() -> std::optional<QString> {
        try {
            ClaimResponse::fromJson(client->request(method, path, body));
            return std::nullopt;
        } catch (const std::exception &e) {
            return userText(e);
        }
    });
    // Tracked so the destructor waits for it; these requests get no stop token and always run to
    // the end.
    track(QFuture<void>(work));
    return work;
}

QFuture<bool> CatalogService::claim(qint64 productId)
{
    const QJsonObject body{{QStringLiteral("platform"), rawValue(platform_)}};
    const QString path = QStringLiteral("/reference/products/") + QString::number(productId) + QStringLiteral("/claim");
    return whenReadyThen(sendClaimEdit("POST", path, QJsonValue(body)), this,
                         [this, productId](const std::optional<QString> &failure) {
                             if (failure) {
                                 setErrorMessage(*failure);
                                 // The match ignores case; the list is reloaded to show the
                                 // product's current state, yet the claim still reports false.
                                 if (text::lower(*failure).contains(QLatin1String("already claimed")))
                                     load();
                                 return false;
                             }
                             // The platform at the time of the reply, the one the list is shown for.
                             const QString platform = rawValue(platform_);
                             replaceProduct(productId, [&platform](RefProduct &product) {
                                 product.claimedByCaller = true;
                                 product.claimedByOther = false;
                                 QStringList taken = product.takenPlatforms.value_or(QStringList());
                                 // The platform is added at most once and the list kept sorted:
                                 // ["etsy"] plus "ebay" gives ["ebay", "etsy"].
                                 if (!taken.contains(platform)) {
                                     taken.append(platform);
                                     std::sort(taken.begin(), taken.end());
                                     product.takenPlatforms = taken;
                                 }
                             });
                             return true;
                         });
}

QFuture<bool> CatalogService::release(qint64 productId)
{
    // Here the platform travels in the query string, not in a body as in claim.
    const QString path = QStringLiteral("/reference/products/") + QString::number(productId) +
                         QStringLiteral("/claim?platform=") + rawValue(platform_);
    return whenReadyThen(sendClaimEdit("DELETE", path, std::nullopt), this,
                         [this, productId](const std::optional<QString> &failure) {
                             if (failure) {
                                 setErrorMessage(*failure);
                                 return false;
                             }
                             const QString platform = rawValue(platform_);
                             // removeAll drops every copy of the platform; importedAt is cleared
                             // along with both claim flags.
                             replaceProduct(productId, [&platform](RefProduct &product) {
                                 product.claimedByCaller = false;
                                 product.claimedByOther = false;
                                 QStringList taken = product.takenPlatforms.value_or(QStringList());
                                 taken.removeAll(platform);
                                 product.takenPlatforms = taken;
                                 product.importedAt = std::nullopt;
                             });
                             return true;
                         });
}

// Runs on the caller's thread with no stop token, unlike load; any error gives nullopt, and a
// missing platform counts AliExpress.
std::optional<qint64> CatalogService::fetchTotalCount(std::optional<CatalogPlatform> platform, qint64 minMargin) const
{
    try {
        const ListResponse response = ListResponse::fromJson(
            client_.request("GET", QStringLiteral("/reference/products?") +
                                       countQuery(platform.value_or(CatalogPlatform::aliexpress), minMargin)));
        // The larger value wins: a reply of 50 products with a total of 0 counts as 50.
        return std::max<qint64>(response.products.size(), response.total);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

} // namespace zd
