#pragma once

#include "core/account/CategoryItem.h"
#include "core/account/UserSettingsResponse.h"
#include "gui/pipeline/PipelineTab.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <array>
#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>

class QJsonObject;

namespace zd {

class APIClient;

// The pipeline-settings screen without its widgets: the state its tabs edit, the load that
// fills it from the seller's cloud account, and the four saves. It lives on the GUI thread;
// the requests run on workers and their results come back only while the model exists, so a
// closed screen drops them. Nothing is kept on the machine: a new model starts from the
// initial values below.
//
// Loading reads /settings, then /settings/categories, through the cloud client. The saves PUT
// to the default cloud address (CloudBaseURL::value()) with a client of their own that carries
// the stored auth_token, so they do not follow a base address changed at run time. A save
// counts as saved only on a 2xx reply (whatever its body); any failure sets `error` with the
// cloud client's text. Saves are not cancelled when the screen closes: the request still
// reaches the cloud, only its outcome is dropped.
class PipelineSettingsModel : public QObject {
    Q_OBJECT
public:
    // The six numbers of the pricing tab, held as text while edited.
    enum class PriceField { MarkupAE, MarkupEbay, MarkupEtsy, MarkupAmazon, MinPrice, MaxPrice };
    struct PriceFieldInfo {
        PriceField field;
        const char *key;     // in the settings reply and in the pricing save
        double defaultValue; // when the reply lacks the key and when the text is no number
        std::optional<FlexDouble> UserSettingsResponse::*member;
    };
    static const std::array<PriceFieldInfo, 6> &priceFields();

    // The target marketplaces, each with its identifier in the settings' platform list.
    enum class Platform { AliExpress, Ebay, Etsy, Amazon };
    static const std::array<Platform, 4> &platforms();
    static QString platformId(Platform platform);

    static constexpr std::chrono::milliseconds kSavedShownFor{3000};
    struct Options {
        std::chrono::milliseconds savedShownFor = kSavedShownFor; // how long `saved` stays true
    };

    // `cloud` serves the loads and must outlive the model.
    explicit PipelineSettingsModel(APIClient &cloud, Options options, QObject *parent = nullptr);
    explicit PipelineSettingsModel(APIClient &cloud, QObject *parent = nullptr)
        : PipelineSettingsModel(cloud, Options{}, parent)
    {
    }
    // Stops a running load and waits for its worker; running saves go on without the model.
    ~PipelineSettingsModel() override;

    PipelineTab selectedTab() const { return selectedTab_; }
    void setSelectedTab(PipelineTab tab);

    // The whole reply of the last successful settings load (nothing on the screen reads it).
    const std::optional<UserSettingsResponse> &settings() const { return settings_; }
    bool loading() const { return loading_; }
    bool saved() const { return saved_; }
    const std::optional<QString> &error() const { return error_; }

    const QString &priceText(PriceField field) const { return prices_[static_cast<size_t>(field)]; }
    void setPriceText(PriceField field, const QString &text);
    const QString &markupAE() const { return priceText(PriceField::MarkupAE); }
    const QString &markupEbay() const { return priceText(PriceField::MarkupEbay); }
    const QString &markupEtsy() const { return priceText(PriceField::MarkupEtsy); }
    const QString &markupAmazon() const { return priceText(PriceField::MarkupAmazon); }
    const QString &minPrice() const { return priceText(PriceField::MinPrice); }
    const QString &maxPrice() const { return priceText(PriceField::MaxPrice); }

    // Every category the cloud offers, in the order received.
    const QList<CategoryItem> &categories() const { return categories_; }
    const QString &categorySearch() const { return categorySearch_; }
    void setCategorySearch(const QString &text);

    const QStringList &extraBrands() const { return extraBrands_; }
    const QString &newBrand() const { return newBrand_; }
    void setNewBrand(const QString &text);

    bool platformEnabled(Platform platform) const { return platforms_[static_cast<size_t>(platform)]; }
    void setPlatformEnabled(Platform platform, bool enabled);
    bool platformAE() const { return platformEnabled(Platform::AliExpress); }
    bool platformEbay() const { return platformEnabled(Platform::Ebay); }
    bool platformEtsy() const { return platformEnabled(Platform::Etsy); }
    bool platformAmazon() const { return platformEnabled(Platform::Amazon); }

    // Loads the settings, then the categories; `loading` ends with either. A failed settings
    // load leaves every field as it was and asks for no categories; a failed categories load
    // keeps what the settings filled. Both set `error`.
    void loadSettings();

    // Sets `enabled` of the first category with this exact name; nothing when there is none.
    // Only local state changes.
    void toggleCategory(const QString &name, bool enabled);
    // Appends `newBrand` as typed (no trimming, duplicates kept) and empties it; nothing when
    // it is empty.
    void addBrand();
    // Removes every entry equal to `brand`.
    void removeBrand(const QString &brand);

    // Each sends one request; the future finishes once its outcome is published (or cancelled
    // when the model went first). Only savePricing clears a shown error first.
    QFuture<void> savePricing();
    QFuture<void> saveCategories();
    QFuture<void> saveBrands();
    QFuture<void> savePlatforms();

signals:
    void selectedTabChanged();
    // A price text or a platform switch changed.
    void valuesChanged();
    // The category list was replaced.
    void categoriesChanged();
    // The entry at `index` was switched.
    void categoryToggled(qsizetype index);
    void categorySearchChanged();
    // extraBrands or newBrand changed.
    void brandsChanged();
    // loading, saved or error changed.
    void statusChanged();

private:
    // A load step's result: the record, or the text of its failure (nothing at all when it
    // was stopped).
    struct Fetched {
        std::optional<UserSettingsResponse> settings;
        std::optional<QList<CategoryItem>> categories;
        std::optional<QString> error;
    };

    void loadCategories();
    // Runs one load request on a worker that stops with the model: its result, or the text of
    // its failure.
    QFuture<Fetched> fetch(std::function<Fetched(APIClient &, std::stop_token)> request);
    void applySettings(const UserSettingsResponse &reply);
    void finishLoad(const std::optional<QString> &failure);
    QFuture<void> save(const QString &path, const QJsonObject &body, bool clearsError);

    APIClient &cloud_;
    Options options_;
    std::stop_source loadStop_;
    QList<QFuture<void>> loads_;

    PipelineTab selectedTab_ = PipelineTab::Pricing;
    std::optional<UserSettingsResponse> settings_;
    bool loading_ = true;
    bool saved_ = false;
    std::optional<QString> error_;
    std::array<QString, 6> prices_;
    QList<CategoryItem> categories_;
    QString categorySearch_;
    QStringList extraBrands_;
    QString newBrand_;
    std::array<bool, 4> platforms_{true, true, true, true};
};

} // namespace zd
