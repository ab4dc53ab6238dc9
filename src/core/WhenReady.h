#pragma once

#include "core/Error.h"

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QPromise>
#include <QThread>

#include <exception>
#include <future>
#include <memory>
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

namespace detail {

template <typename T, typename Fn> struct ReadyResult {
    using type = std::invoke_result_t<Fn &, const T &>;
};
template <typename Fn> struct ReadyResult<void, Fn> {
    using type = std::invoke_result_t<Fn &>;
};

// Runs fn on the finished future's result and puts what it returns into the promise.
template <typename R, typename T, typename Fn> void settle(QPromise<R> &promise, Fn &fn, const QFuture<T> &finished)
{
    if constexpr (std::is_void_v<T> && std::is_void_v<R>)
        fn();
    else if constexpr (std::is_void_v<T>)
        promise.addResult(fn());
    else if constexpr (std::is_void_v<R>)
        fn(finished.result());
    else
        promise.addResult(fn(finished.result()));
}

} // namespace detail

// As whenReady, for callers that wait on the hand-over itself (a service's load whose future
// finishes once the outcome is published): the returned future finishes after `fn` has run on
// `receiver`'s thread and holds what `fn` returned, or the exception the worker or `fn` threw.
// It ends cancelled, `fn` unrun, when the future was cancelled or `receiver` was destroyed
// first. A `fn` that returns a QFuture gives a QFuture<QFuture<...>>: flatten it with unwrap().
template <typename T, typename Fn> auto whenReadyThen(QFuture<T> future, QObject *receiver, Fn fn)
{
    using R = typename detail::ReadyResult<T, Fn>::type;
    auto promise = std::make_shared<QPromise<R>>();
    promise->start();
    QFuture<R> result = promise->future();
    whenFinished(std::move(future), receiver, [promise, fn = std::move(fn)](QFuture<T> finished) mutable {
        try {
            if (finished.isCanceled()) {
                finished.waitForFinished(); // rethrows what the worker threw, if it ended so
                promise->future().cancel();
            } else {
                detail::settle(*promise, fn, finished);
            }
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    return result;
}

// The other direction, for blocking worker code (chat tools, task macros) that must touch an
// object of the GUI thread (a store, the task runner): runs `fn()` on `target`'s thread and
// waits for it, returning what `fn` returned or rethrowing what it threw. Calls are queued in
// order, so a later call sees every change an earlier one made. On `target`'s own thread `fn`
// runs at once.
//
// The target's thread must be running its event loop, and must never wait for the caller (the
// GUI thread never waits for a tool), or both wait forever. When `target` is destroyed before
// the call could run, `fn` does not run and zd::Cancelled is thrown.
template <typename Fn> auto blockingCallOn(QObject *target, Fn fn) -> std::invoke_result_t<Fn &>
{
    using R = std::invoke_result_t<Fn &>;
    if (QThread::currentThread() == target->thread())
        return fn();
    // Only the queued call holds the promise: dropped unrun, it breaks the promise.
    auto promise = std::make_shared<std::promise<R>>();
    std::future<R> future = promise->get_future();
    QMetaObject::invokeMethod(
        target,
        [promise, fn = std::move(fn)]() mutable {
            try {
                if constexpr (std::is_void_v<R>) {
                    fn();
                    promise->set_value();
                } else {
                    promise->set_value(fn());
                }
            } catch (...) {
                promise->set_exception(std::current_exception());
            }
        },
        Qt::QueuedConnection);
    promise.reset();
    try {
        return future.get();
    } catch (const std::future_error &) {
        throw Cancelled();
    }
}

} // namespace zd
