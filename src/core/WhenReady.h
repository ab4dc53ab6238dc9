#pragma once

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>

#include <type_traits>
#include <utility>

namespace zd {

// Hands the end of a worker's future to `receiver`'s thread (the GUI thread for widgets and
// observable services): `fn(future)` runs there once the future has finished, failed or been
// cancelled, unless `receiver` has been destroyed by then, in which case nothing runs.
//
// Why not future.then(receiver, fn): with Qt 6.4 a continuation whose context object is gone
// when the future finishes trips an assertion in debug builds, and a screen can always close
// first (even the application object goes away before the thread pool's last worker ends).
// The watcher here belongs to `receiver` and dies with it.
template <typename T, typename Fn> void whenFinished(QFuture<T> future, QObject *receiver, Fn fn)
{
    auto *watcher = new QFutureWatcher<T>(receiver);
    QObject::connect(watcher, &QFutureWatcherBase::finished, receiver, [watcher, fn = std::move(fn)]() mutable {
        watcher->deleteLater();
        fn(watcher->future());
    });
    watcher->setFuture(std::move(future));
}

// As whenFinished, for a future that hands its errors over in its result: `fn(result)` (or
// `fn()` for QFuture<void>) runs unless the future was cancelled.
template <typename T, typename Fn> void whenReady(QFuture<T> future, QObject *receiver, Fn fn)
{
    whenFinished(std::move(future), receiver, [fn = std::move(fn)](const QFuture<T> &finished) mutable {
        if (finished.isCanceled())
            return;
        if constexpr (std::is_void_v<T>)
            fn();
        else
            fn(finished.result());
    });
}

} // namespace zd
