/*
 * Queues each address to the handler on the application's thread, so open() returns at once from
 * any thread.
 */
#include "platform/UrlOpener.h"

#include <QCoreApplication>
#include <QDesktopServices>

namespace zd {

UrlOpener::UrlOpener() : handler_([](const QUrl &url) { QDesktopServices::openUrl(url); }) {}

UrlOpener::UrlOpener(Handler handler) : handler_(std::move(handler)) {}

void UrlOpener::open(const QUrl &url) const
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    // The handler is captured by value, so the queued call needs no living opener.
    QMetaObject::invokeMethod(
        app, [handler = handler_, url] { handler(url); }, Qt::QueuedConnection);
}

} // namespace zd
