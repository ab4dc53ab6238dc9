#pragma once

#include "core/catalog/AEMainCategory.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

namespace zd {

class APIClient;

// The AliExpress main categories for the pickers of the screens, and the seller's choice of
// one, kept across restarts in the settings "ae_store_main_cat_id" and "ae_store_main_cat_name".
//
// Lives on the GUI thread; its state changes only there, each change followed by its signal.
// The cloud request runs on a worker thread. The list is not kept across restarts.
class AEMainCategoryStore : public QObject {
    Q_OBJECT
public:
    static constexpr const char *kSelectedIdKey = "ae_store_main_cat_id";
    static constexpr const char *kSelectedNameKey = "ae_store_main_cat_name";
    static constexpr const char *kPath = "/reference/ae-main-categories";

    // The client must outlive the store. The choice starts from the stored setting.
    explicit AEMainCategoryStore(APIClient &client, QObject *parent = nullptr);
    ~AEMainCategoryStore() override;
    // The program's store over APIClient::shared(), made on first use (GUI thread) and kept.
    static AEMainCategoryStore &shared();

    // Sorted by English name in code-point order (upper case before lower case; equal names
    // keep the cloud's order).
    const QList<AEMainCategory> &categories() const { return categories_; }
    // The text of the last failed load; a successful load clears it.
    const std::optional<QString> &loadError() const { return loadError_; }

    // The chosen catId, or the empty text.
    const QString &selectedId() const { return selectedId_; }
    // Stores the choice and the English name of its category (empty when no loaded category has
    // that id, except that choosing again the stored id before the list has loaded keeps the
    // stored name). An id that is not listed is allowed.
    void setSelectedId(const QString &id);
    // The chosen category's English name from the list, else the stored name, else empty.
    QString selectedName() const;

    // Loads the list unless it is already loaded (and `force` is false). Never fails: a failure
    // sets loadError and keeps the list. The future finishes after the outcome is published.
    // Two loads at once each send a request; the answer that arrives last wins.
    QFuture<void> loadCategories(bool force = false);

signals:
    void categoriesChanged();
    void loadErrorChanged();
    void selectedIdChanged();

private:
    void setLoadError(const std::optional<QString> &error);
    const AEMainCategory *findSelected() const;

    APIClient &client_;
    QList<AEMainCategory> categories_;
    std::optional<QString> loadError_;
    QString selectedId_;
    QList<QFuture<void>> running_;
};

} // namespace zd
