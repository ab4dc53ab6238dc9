/*
 * Holds the pipeline-settings screen's editable state and moves it to and from the cloud. A load
 * is two chained worker requests, settings and then categories. Each runs through fetch, so both
 * share loadStop_ and are tracked in loads_, and their whenReady callbacks apply the results on
 * the GUI thread before finishLoad ends the loading state. The setters change one field and emit a
 * signal only when the value differs. Each save builds a JSON body from the current state and
 * hands it to save, which runs sendSave on a worker and publishes saved or error through
 * statusChanged.
 */
#include "gui/pipeline/PipelineSettingsModel.h"

#include "core/Error.h"
#include "core/WhenReady.h"
#include "core/account/APIClient.h"
#include "core/account/CloudBaseURL.h"
#include "core/json/DecodingError.h"
#include "core/text/Text.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>

namespace zd {

namespace {

const QString kSettingsPath = QStringLiteral("/settings");
const QString kCategoriesPath = QStringLiteral("/settings/categories");
const QString kBrandsPath = QStringLiteral("/settings/brands");

// One PUT of a save with the stored sign-in: the failure's text, or nothing on a 2xx reply.
std::optional<QString> sendSave(const QString &baseURL, const QString &path, const QJsonObject &body)
{
    try {
        // A new client is built on the worker for each save. Any exception along the way, from
        // loadToken as much as from send, becomes the returned failure text.
        APIClient client(baseURL);
        client.loadToken();
        client.send("PUT", path, body);
        return std::nullopt;
    } catch (const std::exception &e) {
        return userText(e);
    }
}

} // namespace

const std::array<PipelineSettingsModel::PriceFieldInfo, 6> &PipelineSettingsModel::priceFields()
{
    // Each entry carries its own field, whose enum value indexes prices_. The member pointer lets
    // applySettings read each value from the reply without naming it, and the key names the same
    // value in the pricing save.
    static const std::array<PriceFieldInfo, 6> fields{{
        {PriceField::MarkupAE, "price_markup_aliexpress", 2.0, &UserSettingsResponse::price_markup_aliexpress},
        {PriceField::MarkupEbay, "price_markup_ebay", 3.0, &UserSettingsResponse::price_markup_ebay},
        {PriceField::MarkupEtsy, "price_markup_etsy", 2.5, &UserSettingsResponse::price_markup_etsy},
        {PriceField::MarkupAmazon, "price_markup_amazon", 2.5, &UserSettingsResponse::price_markup_amazon},
        {PriceField::MinPrice, "min_price_usd", 5.0, &UserSettingsResponse::min_price_usd},
        {PriceField::MaxPrice, "max_price_usd", 500.0, &UserSettingsResponse::max_price_usd},
    }};
    return fields;
}

const std::array<PipelineSettingsModel::Platform, 4> &PipelineSettingsModel::platforms()
{
    static const std::array<Platform, 4> all{Platform::AliExpress, Platform::Ebay, Platform::Etsy, Platform::Amazon};
    return all;
}

QString PipelineSettingsModel::platformId(Platform platform)
{
    // Any value other than the first three yields "amazon", so every path returns a string.
    switch (platform) {
    case Platform::AliExpress:
        return QStringLiteral("aliexpress");
    case Platform::Ebay:
        return QStringLiteral("ebay");
    case Platform::Etsy:
        return QStringLiteral("etsy");
    case Platform::Amazon:
        break;
    }
    return QStringLiteral("amazon");
}

PipelineSettingsModel::PipelineSettingsModel(APIClient &cloud, Options options, QObject *parent)
    : QObject(parent), cloud_(cloud), options_(options)
{
    // Before any load, the texts show the table defaults with one decimal place, such as 2.0 for
    // the AliExpress markup and 500.0 for the highest price.
    for (const PriceFieldInfo &info : priceFields())
        prices_[static_cast<size_t>(info.field)] = text::formatFixed(info.defaultValue, 1);
}

PipelineSettingsModel::~PipelineSettingsModel()
{
    // Stopping first lets each running request see its token, so the waits below last only until
    // the requests notice it.
    loadStop_.request_stop();
    // The load's workers use the cloud client; none may outlive the model.
    for (QFuture<void> &future : loads_)
        future.waitForFinished();
}

void PipelineSettingsModel::setSelectedTab(PipelineTab tab)
{
    // An equal value returns early, so listeners get a signal only on a real change. Every setter
    // below keeps the same guard.
    if (tab == selectedTab_)
        return;
    selectedTab_ = tab;
    emit selectedTabChanged();
}

void PipelineSettingsModel::setPriceText(PriceField field, const QString &text)
{
    QString &slot = prices_[static_cast<size_t>(field)];
    if (slot == text)
        return;
    slot = text;
    emit valuesChanged();
}

void PipelineSettingsModel::setCategorySearch(const QString &text)
{
    if (text == categorySearch_)
        return;
    categorySearch_ = text;
    emit categorySearchChanged();
}

void PipelineSettingsModel::setNewBrand(const QString &text)
{
    if (text == newBrand_)
        return;
    newBrand_ = text;
    // The entry text shares brandsChanged with the brand list, so a listener gets this signal on
    // every keystroke even when the list itself is unchanged.
    emit brandsChanged();
}

void PipelineSettingsModel::setPlatformEnabled(Platform platform, bool enabled)
{
    bool &slot = platforms_[static_cast<size_t>(platform)];
    if (slot == enabled)
        return;
    slot = enabled;
    emit valuesChanged();
}

void PipelineSettingsModel::loadSettings()
{
    QFuture<Fetched> work = fetch([](APIClient &client, std::stop_token stop) {
        Fetched fetched;
        fetched.settings = client.get<UserSettingsResponse>(kSettingsPath, std::move(stop));
        return fetched;
    });
    whenReady(work, this, [this](const Fetched &fetched) {
        // Missing settings mean either a failure (error set) or a stop (everything empty). Both
        // end the load without asking for the categories.
        if (!fetched.settings) {
            finishLoad(fetched.error);
            return;
        }
        applySettings(*fetched.settings);
        // The categories are requested only after the settings have been applied, so the two
        // requests never run at the same time.
        loadCategories();
    });
}

void PipelineSettingsModel::loadCategories()
{
    QFuture<Fetched> work = fetch([](APIClient &client, std::stop_token stop) {
        Fetched fetched;
        // Decoding runs on the worker inside fetch's try block, so an exception from it is handled
        // like a failed request.
        fetched.categories =
            json::decodeList<CategoryItem>(client.request("GET", kCategoriesPath, std::nullopt, std::move(stop)));
        return fetched;
    });
    whenReady(work, this, [this](const Fetched &fetched) {
        if (fetched.categories) {
            categories_ = *fetched.categories;
            emit categoriesChanged();
        }
        // A stopped request brings neither categories nor an error, so only the loading state
        // ends.
        finishLoad(fetched.error);
    });
}

QFuture<PipelineSettingsModel::Fetched>
PipelineSettingsModel::fetch(std::function<Fetched(APIClient &, std::stop_token)> request)
{
    // The worker holds a plain pointer to cloud_. The pointer stays usable because the destructor
    // waits for every future kept in loads_.
    APIClient *client = &cloud_;
    const std::stop_token stop = loadStop_.get_token();
    QFuture<Fetched> work = QtConcurrent::run([client, stop, request = std::move(request)]() -> Fetched {
        try {
            return request(*client, stop);
        } catch (const Cancelled &) {
            return Fetched{};
        } catch (const std::exception &e) {
            Fetched failed;
            failed.error = userText(e);
            return failed;
        }
    });
    // The worker uses the client: the model waits for it before it goes.
    loads_.removeIf([](const QFuture<void> &f) { return f.isFinished(); });
    // Kept as QFuture<void> so that futures of any result type fit in one list. waitForFinished
    // needs no result.
    loads_.append(QFuture<void>(work));
    return work;
}

void PipelineSettingsModel::applySettings(const UserSettingsResponse &reply)
{
    settings_ = reply;
    for (const PriceFieldInfo &info : priceFields()) {
        // Pointer-to-member access: for MinPrice this reads reply.min_price_usd, and an absent
        // value falls back to the table default.
        const std::optional<FlexDouble> &value = reply.*info.member;
        prices_[static_cast<size_t>(info.field)] = text::formatFixed(value ? value->value : info.defaultValue, 1);
    }
    QStringList enabled;
    // A reply without platforms_enabled turns every platform on, while a present but empty list
    // turns every one off. Matching is case-sensitive, so "eBay" would not enable ebay.
    if (reply.platforms_enabled) {
        enabled = *reply.platforms_enabled;
    } else {
        for (const Platform platform : platforms())
            enabled.append(platformId(platform));
    }
    for (const Platform platform : platforms())
        platforms_[static_cast<size_t>(platform)] = enabled.contains(platformId(platform), Qt::CaseSensitive);
    emit valuesChanged();
    // A reply without the list clears the brands instead of keeping the earlier ones.
    extraBrands_ = reply.extra_banned_brands.value_or(QStringList());
    emit brandsChanged();
}

void PipelineSettingsModel::finishLoad(const std::optional<QString> &failure)
{
    // A successful step leaves an earlier error as it is; only a failure replaces it.
    if (failure)
        error_ = failure;
    loading_ = false;
    emit statusChanged();
}

void PipelineSettingsModel::toggleCategory(const QString &name, bool enabled)
{
    // With duplicate names only the first match changes. categoryToggled carries that entry's
    // index, so a listener can update just that one row.
    for (qsizetype i = 0; i < categories_.size(); ++i) {
        if (categories_[i].name == name) {
            categories_[i].enabled = enabled;
            emit categoryToggled(i);
            return;
        }
    }
}

void PipelineSettingsModel::addBrand()
{
    if (newBrand_.isEmpty())
        return;
    extraBrands_.append(newBrand_);
    newBrand_.clear();
    emit brandsChanged();
}

void PipelineSettingsModel::removeBrand(const QString &brand)
{
    // removeAll returns the number of entries removed, so a brand that is not in the list emits
    // nothing.
    if (extraBrands_.removeAll(brand) > 0)
        emit brandsChanged();
}

QFuture<void> PipelineSettingsModel::save(const QString &path, const QJsonObject &body, bool clearsError)
{
    // saved is cleared at the start, so an earlier save's mark is not shown while this one runs.
    saved_ = false;
    if (clearsError)
        error_.reset();
    emit statusChanged();
    // The base address is read here on the GUI thread and copied into the worker together with the
    // path and the body.
    const QString baseURL = CloudBaseURL::value();
    QFuture<std::optional<QString>> work =
        QtConcurrent::run([baseURL, path, body] { return sendSave(baseURL, path, body); });
    return whenReadyThen(work, this, [this](const std::optional<QString> &failure) {
        if (failure) {
            // A failure sets error and leaves saved false, so the mark and the error never show
            // together from one save.
            error_ = failure;
        } else {
            saved_ = true;
            // Every save has its own reset: after overlapping saves the mark goes with the first.
            QTimer::singleShot(options_.savedShownFor, this, [this] {
                saved_ = false;
                emit statusChanged();
            });
        }
        emit statusChanged();
    });
}

QFuture<void> PipelineSettingsModel::savePricing()
{
    QJsonObject body;
    for (const PriceFieldInfo &info : priceFields()) {
        // JSON has no infinity or NaN: such a text sends the default like any other non-number.
        const std::optional<double> parsed = text::parseStrictDouble(priceText(info.field));
        // Example: "abc" sends the table default and "2.75" sends 2.75. The text in prices_ is
        // left as typed either way.
        body.insert(QLatin1String(info.key), parsed && std::isfinite(*parsed) ? *parsed : info.defaultValue);
    }
    return save(kSettingsPath, body, true);
}

QFuture<void> PipelineSettingsModel::saveCategories()
{
    QJsonArray names;
    for (const CategoryItem &item : categories_) {
        // Only the enabled names are sent, so the body always carries the whole enabled set and
        // not just the latest change.
        if (item.enabled)
            names.append(item.name);
    }
    return save(kCategoriesPath, QJsonObject{{QStringLiteral("categories"), names}}, false);
}

QFuture<void> PipelineSettingsModel::saveBrands()
{
    return save(kBrandsPath, QJsonObject{{QStringLiteral("brands"), QJsonArray::fromStringList(extraBrands_)}}, false);
}

QFuture<void> PipelineSettingsModel::savePlatforms()
{
    QJsonArray ids;
    for (const Platform platform : platforms()) {
        // The ids follow platforms() order, for example ["aliexpress","etsy"] when only those two
        // are on.
        if (platformEnabled(platform))
            ids.append(platformId(platform));
    }
    // Same path as the pricing save, but the body holds only this key.
    return save(kSettingsPath, QJsonObject{{QStringLiteral("platforms_enabled"), ids}}, false);
}

} // namespace zd
