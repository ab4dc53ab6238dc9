#pragma once

#include <QCoreApplication>
#include <QFuture>
#include <QObject>
#include <QPointer>

#include <utility>

namespace zd {

// Runs `fn(result)` on the GUI thread once `future` has its result, unless `receiver` has been
// destroyed by then (a screen closed while its query ran).
//
// Why not future.then(receiver, fn): with Qt 6.4 a continuation whose context object dies
// before the future finishes trips an assertion in debug builds, and a screen can always go
// away first. The application object, the context used here, outlives every screen.
// The future must not fail: workers hand their errors over in the result.
template <typename T, typename Fn> void whenReady(QFuture<T> future, QObject *receiver, Fn fn)
{
    future.then(QCoreApplication::instance(),
                [guard = QPointer<QObject>(receiver), fn = std::move(fn)](const T &result) mutable {
                    if (guard)
                        fn(result);
                });
}

} // namespace zd
