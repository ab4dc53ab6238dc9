#pragma once

#include "sourcing/ProductImageFetcher.h"

#include <QCache>
#include <QFuture>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QSet>
#include <QSize>
#include <QString>
#include <QThreadPool>

#include <memory>
#include <stop_token>

namespace zd {

// The product pictures of the catalogue's cards. Downloads them over http or https within the
// fetcher's limits and decodes them on worker threads, a few at once, in the order asked for;
// keeps the decoded pictures, scaled down to card size, in a cache bounded in bytes. Cards ask
// only while they are in view and withdraw what has not started when they leave it.
//
// GUI thread only; finished() is emitted there.
class ThumbnailLoader : public QObject {
    Q_OBJECT
public:
    struct Options {
        ProductImageFetcher::Limits limits{std::chrono::milliseconds(15000), 8LL * 1024 * 1024, 40'000'000};
        int parallel = 6;
        qint64 cacheBytes = 96LL * 1024 * 1024;
        // Pictures are kept at most this large (twice the card's image area, for sharp scaling).
        QSize keptSize{720, 720};
    };

    enum class State { None, Waiting, Loaded, Failed };

    explicit ThumbnailLoader(Options options, QObject *parent = nullptr);
    ThumbnailLoader() : ThumbnailLoader(Options()) {}
    ~ThumbnailLoader() override;
    // The program's loader, made on first use (GUI thread) and kept, so pictures survive
    // switching screens.
    static ThumbnailLoader &shared();

    // None: never asked for, withdrawn, or dropped from the cache; Waiting: queued or loading.
    State state(const QString &url) const;
    // The picture when loaded, else a null image.
    QImage image(const QString &url) const;

    // Asks for the picture; a second asker of the same address shares the download. An address
    // that is not http or https fails at once.
    void request(const QString &url);
    // One asker less; a picture nobody waits for any more is dropped from the queue unless
    // its download has started.
    void withdraw(const QString &url);

    int runningCount() const { return static_cast<int>(running_.size()); }
    int queuedCount() const { return static_cast<int>(queue_.size()); }

signals:
    // The picture is loaded or has failed.
    void finished(const QString &url);

private:
    void startMore();
    void complete(const QString &url, const QImage &image);

    Options options_;
    ProductImageFetcher fetcher_;
    QThreadPool pool_;
    QList<QString> queue_;                     // waiting to start, in order
    QHash<QString, int> askers_;               // per queued or running address
    QHash<QString, std::stop_source> running_; // started downloads
    QCache<QString, QImage> cache_;
    QSet<QString> failed_;
    QList<QFuture<void>> work_;
};

} // namespace zd
