/*
 * Holds the loaded category list, the last load error and the chosen id for the GUI thread.
 * loadCategories runs the request and decoding on a worker that turns any exception into text,
 * then applies either the sorted list or that text to the store through whenReadyThen with the
 * store as context. The choice is read from and written to the settings, so it survives restarts
 * even though the list does not. Each started worker's future is kept so the destructor can wait
 * on it.
 */
#include "core/catalog/AEMainCategoryStore.h"

#include "core/Error.h"
#include "core/UserDefaults.h"
#include "core/WhenReady.h"
#include "core/account/APIClient.h"
#include "core/json/DecodingError.h"

#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <variant>

namespace zd {

namespace {

// Code-point order: UTF-16 order differs from it once characters beyond U+FFFF take part.
bool codePointLess(const QString &a, const QString &b)
{
    // toUcs4 compares whole code points: U+FFFD sorts before U+1F600 here, while a UTF-16
    // comparison puts the emoji's leading surrogate 0xD83D first.
    return a.toUcs4() < b.toUcs4();
}

} // namespace

AEMainCategoryStore::AEMainCategoryStore(APIClient &client, QObject *parent)
    : QObject(parent), client_(client),
      selectedId_(UserDefaults::standard().string(QString::fromLatin1(kSelectedIdKey)).value_or(QString()))
{
}

AEMainCategoryStore::~AEMainCategoryStore()
{
    // The workers use the client; none may outlive the store's promise that it is still there.
    for (QFuture<void> &future : running_)
        future.waitForFinished();
}

AEMainCategoryStore &AEMainCategoryStore::shared()
{
    static auto *store = new AEMainCategoryStore(APIClient::shared());
    return *store;
}

const AEMainCategory *AEMainCategoryStore::findSelected() const
{
    for (const AEMainCategory &category : categories_) {
        if (category.catId == selectedId_)
            return &category;
    }
    return nullptr;
}

void AEMainCategoryStore::setSelectedId(const QString &id)
{
    UserDefaults settings = UserDefaults::standard();
    const QString idKey = QString::fromLatin1(kSelectedIdKey);
    const QString nameKey = QString::fromLatin1(kSelectedNameKey);
    // Read before the setting is overwritten, so it tells whether this call only repeats the
    // stored choice.
    const bool sameAsStored = settings.string(idKey) == id;
    // Compared with the value in memory: the setting is written on every call, but the signal
    // fires only when the in-memory choice actually changes.
    const bool changed = selectedId_ != id;
    selectedId_ = id;

    settings.set(idKey, id);
    if (const AEMainCategory *category = findSelected())
        settings.set(nameKey, category->nameEn);
    else if (!(sameAsStored && categories_.isEmpty()))
        settings.set(nameKey, QString());
    if (changed)
        emit selectedIdChanged();
}

QString AEMainCategoryStore::selectedName() const
{
    if (const AEMainCategory *category = findSelected())
        return category->nameEn;
    return UserDefaults::standard().string(QString::fromLatin1(kSelectedNameKey)).value_or(QString());
}

void AEMainCategoryStore::setLoadError(const std::optional<QString> &error)
{
    // An unchanged value emits nothing, so a repeated failure with the same text does not signal
    // again.
    if (loadError_ == error)
        return;
    loadError_ = error;
    emit loadErrorChanged();
}

QFuture<void> AEMainCategoryStore::loadCategories(bool force)
{
    if (!categories_.isEmpty() && !force)
        return QtFuture::makeReadyFuture();

    using Outcome = std::variant<QList<AEMainCategory>, QString>;
    APIClient *client = &client_;
    QFuture<Outcome> work = QtConcurrent::run([client]() -> Outcome {
        try {
            return json::decodeList<AEMainCategory>(client->request("GET", QString::fromLatin1(kPath)));
        } catch (const std::exception &e) {
            return userText(e);
        }
    });
    // Finished futures are dropped on each load, so the list holds only work that may still be
    // running plus the new one.
    running_.removeIf([](const QFuture<void> &f) { return f.isFinished(); });
    running_.append(QFuture<void>(work));

    return whenReadyThen(work, this, [this](const Outcome &outcome) {
        // On success the list is replaced and categoriesChanged emitted before the error is
        // cleared; on failure the old list stays in place.
        if (const auto *list = std::get_if<QList<AEMainCategory>>(&outcome)) {
            QList<AEMainCategory> sorted = *list;
            // Stable, so equal English names keep the cloud's order; "Zoo" sorts before "apparel"
            // because upper-case code points are smaller.
            std::stable_sort(sorted.begin(), sorted.end(), [](const AEMainCategory &a, const AEMainCategory &b) {
                return codePointLess(a.nameEn, b.nameEn);
            });
            categories_ = std::move(sorted);
            emit categoriesChanged();
            setLoadError(std::nullopt);
        } else {
            setLoadError(std::get<QString>(outcome));
        }
    });
}

} // namespace zd
