/*
 * Loads product pictures for the catalogue cards. request queues an address, and startMore moves
 * queued addresses onto a thread pool up to the parallel limit, in first-come order. Each worker
 * fetches, shrinks and converts its picture. complete then stores the result in a byte-bounded
 * cache or the failed set, emits finished and starts the next one. The askers_ counts let withdraw
 * drop a queued address only when nobody waits for it.
 */
#include "gui/catalog/ThumbnailLoader.h"

#include "core/Error.h"
#include "core/WhenReady.h"

#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

namespace zd {

namespace {

// Once the failed set reaches this size it is emptied, so old failures can be tried again.
constexpr qsizetype kMaxRememberedFailures = 2000;

bool isWebAddress(const QString &url)
{
    const QUrl address(url, QUrl::StrictMode);
    const QString scheme = address.scheme().toLower();
    return address.isValid() && !address.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

} // namespace

ThumbnailLoader::ThumbnailLoader(Options options, QObject *parent)
    : QObject(parent), options_(options), fetcher_(options.limits)
{
    // The pool gets at least one thread even when parallel is zero or negative.
    pool_.setMaxThreadCount(std::max(1, options_.parallel));
    cache_.setMaxCost(std::max<qint64>(1, options_.cacheBytes));
}

ThumbnailLoader::~ThumbnailLoader()
{
    // Each running download is asked to stop first, then every outstanding task is waited for, so
    // no worker outlives the pool.
    for (auto it = running_.begin(); it != running_.end(); ++it)
        it->request_stop();
    for (QFuture<void> &future : work_)
        future.waitForFinished();
}

ThumbnailLoader &ThumbnailLoader::shared()
{
    // Allocated on first call and never deleted, so the cache lives as long as the program.
    static auto *loader = new ThumbnailLoader();
    return *loader;
}

ThumbnailLoader::State ThumbnailLoader::state(const QString &url) const
{
    // A cached picture wins over a recorded failure, and both win over a pending request.
    if (cache_.contains(url))
        return State::Loaded;
    if (failed_.contains(url))
        return State::Failed;
    if (askers_.contains(url))
        return State::Waiting;
    return State::None;
}

QImage ThumbnailLoader::image(const QString &url) const
{
    // The cache keeps ownership of the stored image; callers get their own QImage value.
    const QImage *kept = cache_.object(url);
    return kept ? *kept : QImage();
}

void ThumbnailLoader::request(const QString &url)
{
    // Known results return without emitting finished, so a caller must read state() first.
    if (cache_.contains(url) || failed_.contains(url))
        return;
    // A rejected address fails at once, and finished is emitted before request returns.
    if (!isWebAddress(url)) {
        failed_.insert(url);
        emit finished(url);
        return;
    }
    if (askers_.contains(url)) {
        ++askers_[url];
        return;
    }
    askers_.insert(url, 1);
    queue_.append(url);
    startMore();
}

void ThumbnailLoader::withdraw(const QString &url)
{
    auto it = askers_.find(url);
    if (it == askers_.end())
        return;
    // A running download keeps its entry even at zero askers; complete removes it.
    if (--it.value() > 0 || running_.contains(url))
        return;
    askers_.erase(it);
    queue_.removeOne(url);
}

void ThumbnailLoader::startMore()
{
    // Finished tasks are pruned here so work_ only holds what the destructor may need to wait for.
    work_.removeIf([](const QFuture<void> &f) { return f.isFinished(); });
    while (running_.size() < options_.parallel && !queue_.isEmpty()) {
        const QString url = queue_.takeFirst();
        std::stop_source stop;
        running_.insert(url, stop);
        // The fetcher and size are copied into the task, so the worker reads nothing of the
        // loader.
        const ProductImageFetcher fetcher = fetcher_;
        const QSize kept = options_.keptSize;
        QFuture<QImage> work = QtConcurrent::run(&pool_, [fetcher, url, kept, token = stop.get_token()]() -> QImage {
            try {
                FetchedImage fetched = fetcher.fetch(url, token);
                if (!fetched.usable())
                    return QImage();
                QImage image = std::move(fetched.image);
                // Only shrinks and keeps the aspect ratio; for example 1440×900 becomes 720×450,
                // while 500×300 stays as it is.
                if (image.width() > kept.width() || image.height() > kept.height())
                    image = image.scaled(kept, Qt::KeepAspectRatio, Qt::SmoothTransformation);
                return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
            } catch (const Cancelled &) {
                return QImage();
            }
        });
        work_.append(QFuture<void>(work));
        whenReady(work, this, [this, url](const QImage &image) { complete(url, image); });
    }
}

void ThumbnailLoader::complete(const QString &url, const QImage &image)
{
    // Both entries go regardless of any remaining askers, because the result now serves them all.
    running_.remove(url);
    askers_.remove(url);
    if (image.isNull()) {
        if (failed_.size() >= kMaxRememberedFailures)
            failed_.clear();
        failed_.insert(url);
    } else {
        // The cost is the image's byte size, at least 1. QCache may evict older pictures to fit,
        // or drop this one if it alone exceeds the limit, which leaves the state as None.
        cache_.insert(url, new QImage(image), std::max<qint64>(1, image.sizeInBytes()));
    }
    emit finished(url);
    // The freed slot is refilled from the queue.
    startMore();
}

} // namespace zd
