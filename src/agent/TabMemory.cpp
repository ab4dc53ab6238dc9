/*
 * Keeps each conversation's tab id in a hash, and both methods hold the one mutex while they touch
 * it.
 */
#include "agent/TabMemory.h"

namespace zd {

std::optional<qint64> TabMemory::tab(const QString &conversationId) const
{
    // An empty id returns before the lock is taken.
    if (conversationId.isEmpty())
        return std::nullopt;
    std::lock_guard lock(mutex_);
    const auto found = tabs_.constFind(conversationId);
    if (found == tabs_.constEnd())
        return std::nullopt;
    return *found;
}

void TabMemory::setTab(const QString &conversationId, qint64 tabId)
{
    if (conversationId.isEmpty())
        return;
    std::lock_guard lock(mutex_);
    tabs_.insert(conversationId, tabId);
}

} // namespace zd
