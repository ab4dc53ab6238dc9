#pragma once

#include "core/catalog/RefProduct.h"

#include <QByteArray>
#include <QFuture>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <stop_token>

namespace zd {

class APIClient;
class AEMainCategoryStore;

// The sales platforms a catalogue product can be claimed for; the raw values go on the wire.
enum class CatalogPlatform { aliexpress, ebay, etsy, amazon, shopify, self_hosted };
// Orders of the visible list (the screen owns their labels).
enum class CatalogSort { marginDesc, ordersDesc, priceAsc, priceDesc };

QString rawValue(CatalogPlatform platform);
QString rawValue(CatalogSort sort);
std::optional<CatalogPlatform> catalogPlatformFromRaw(const QString &raw);
std::optional<CatalogSort> catalogSortFromRaw(const QString &raw);
const QList<CatalogPlatform> &allCatalogPlatforms();
const QList<CatalogSort> &allCatalogSorts();

// The client of the cloud's reference catalogue: the loaded product list with the filters the
// catalogue screen edits, the searched and sorted list it shows, claims and releases for the
// chosen platform, and the catalogue's total count for the chat's direct answer.
//
// Lives on the GUI thread; its state changes only there, each change followed by its signal.
// Requests run on worker threads. Changing a filter loads nothing; the caller calls load().
// Loads are numbered: only the latest load publishes, so a load that was superseded or
// cancelled changes nothing, whichever way its request ended.
class CatalogService : public QObject {
    Q_OBJECT
public:
    static constexpr int kLoadLimit = 200;
    static constexpr int kCountLimit = 2000;

    // The client and the category store must outlive the service.
    CatalogService(APIClient &client, AEMainCategoryStore &categories, QObject *parent = nullptr);
    ~CatalogService() override;
    // The program's service over APIClient::shared() and AEMainCategoryStore::shared(), made on
    // first use (GUI thread) and kept.
    static CatalogService &shared();

    const QList<RefProduct> &products() const { return products_; }
    bool isLoading() const { return isLoading_; }
    // The text of the last failure; only the start of a load clears it.
    const std::optional<QString> &errorMessage() const { return errorMessage_; }

    CatalogPlatform platform() const { return platform_; }
    void setPlatform(CatalogPlatform platform);
    const QString &category() const { return category_; }
    void setCategory(const QString &category);
    // Minimum margin in percent; 0 or below means none. A value that is not finite is refused.
    double minMargin() const { return minMargin_; }
    void setMinMargin(double minMargin);
    const QString &searchText() const { return searchText_; }
    void setSearchText(const QString &text);
    CatalogSort sort() const { return sort_; }
    void setSort(CatalogSort sort);

    // Cancels the running load and starts a new one with the current filters. The future
    // finishes after its outcome is published (or dropped, for a superseded load).
    QFuture<void> load();
    // The query of a load with the current filters ("platform=...&...&limit=200").
    QString loadQuery() const;

    // The loaded products holding the search text (trimmed, lowercased) in a title or the
    // source category, stably sorted by `sort` (products without the key go last).
    QList<RefProduct> visibleProducts() const;

    // Claims or releases the product for the current platform; the future answers whether the
    // request succeeded, after the loaded list has been updated. A failed claim whose text says
    // "already claimed" reloads the list.
    QFuture<bool> claim(qint64 productId);
    QFuture<bool> release(qint64 productId);

    // The catalogue's size for `platform` (aliexpress when none), counting products with at
    // least `minMargin` percent when that is 1 or more: the greater of the reply's product count
    // and its total, or nothing on any failure. Blocking: worker threads only. Touches no state.
    std::optional<qint64> fetchTotalCount(std::optional<CatalogPlatform> platform, qint64 minMargin) const;
    static QString countQuery(CatalogPlatform platform, qint64 minMargin);

signals:
    void productsChanged();
    void isLoadingChanged();
    void errorMessageChanged();
    void platformChanged();
    void categoryChanged();
    void minMarginChanged();
    void searchTextChanged();
    void sortChanged();

private:
    void setProducts(QList<RefProduct> products);
    void setLoading(bool loading);
    void setErrorMessage(const std::optional<QString> &message);
    void replaceProduct(qint64 productId, const std::function<void(RefProduct &)> &edit);
    // A claim or release request on a worker: nothing on success, else the error's text.
    QFuture<std::optional<QString>> sendClaimEdit(const QByteArray &method, const QString &path,
                                                  const std::optional<QJsonValue> &body);
    void track(const QFuture<void> &work);

    APIClient &client_;
    AEMainCategoryStore &categories_;
    QList<RefProduct> products_;
    // Per product, its searched texts lowercased and composed (NFC) once per list, so a search
    // on each keystroke only compares: English title, Chinese title, source category.
    QList<QStringList> searchKeys_;
    bool isLoading_ = false;
    std::optional<QString> errorMessage_;
    CatalogPlatform platform_ = CatalogPlatform::aliexpress;
    QString category_;
    double minMargin_ = 0;
    QString searchText_;
    CatalogSort sort_ = CatalogSort::marginDesc;

    quint64 loadNumber_ = 0;       // the number of the latest load
    std::stop_source loadStop_;    // stops the latest load's request
    QList<QFuture<void>> running_; // worker parts still using the client
};

} // namespace zd
