#pragma once

#include <QHash>
#include <QString>

#include <mutex>
#include <optional>

namespace zd {

// The browser tab each conversation last worked in: conversation id to bridge tab id, in
// memory only, never pruned. The chat owns one for its whole life; tools read and write the
// entry of their turn's conversation from the turn's worker thread, the chat's direct answers
// read it from theirs, so every access holds the lock.
class TabMemory {
public:
    // The conversation's tab; nothing for an empty id or a conversation without one.
    std::optional<qint64> tab(const QString &conversationId) const;
    // Remembers the tab, replacing any earlier one; an empty id stores nothing.
    void setTab(const QString &conversationId, qint64 tabId);

private:
    mutable std::mutex mutex_;
    QHash<QString, qint64> tabs_;
};

} // namespace zd
