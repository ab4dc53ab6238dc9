/*
 * Holds one process-wide override address behind a mutex, so value() and overrideForTesting() may
 * run on different threads.
 */
#include "core/account/CloudBaseURL.h"

#include <mutex>

namespace zd {

namespace {
std::mutex overrideMutex;
QString overrideURL;
} // namespace

QString CloudBaseURL::value()
{
    const std::lock_guard lock(overrideMutex);
    // An empty override means kDefault.
    return overrideURL.isEmpty() ? QString::fromLatin1(kDefault) : overrideURL;
}

void CloudBaseURL::overrideForTesting(const QString &url)
{
    const std::lock_guard lock(overrideMutex);
    overrideURL = url;
}

} // namespace zd
