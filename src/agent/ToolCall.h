#pragma once

#include "agent/ProcessTracker.h"
#include "agent/TabMemory.h"

#include <QString>

#include <functional>
#include <stop_token>

namespace zd {

// An edit of the turn's assistant message: its current content in, the new content out.
using MessageEdit = std::function<QString(const QString &content)>;
// Applies an edit to the turn's own assistant message on the GUI thread, without waiting.
using MessageEditor = std::function<void(MessageEdit)>;

// What the chat gives the executor for one turn.
struct ToolTurn {
    QString conversationId;                  // the turn's pinned conversation
    TabMemory &tabs;                         // the chat's tab memory, owned by the chat and outliving the turn
    MessageEditor editTurnMessage = nullptr; // none: live output goes nowhere
    ProcessTracker &tracker = ProcessTracker::shared();
};

// What one tool call sees of its turn and of the program. Tools run on the turn's worker
// thread and block there; they touch GUI-thread objects only through blockingCallOn
// (core/WhenReady.h).
struct ToolCall {
    QString conversationId;
    // Triggered when the call overruns the loop's watchdog or the turn is stopped: waits end
    // early and the tool goes on to answer; a running command is ended only by the tracker.
    std::stop_token stop;
    TabMemory &tabs;
    ProcessTracker &tracker;
    MessageEditor editor = nullptr;

    // The install directory as the settings hold it now (read at every use, so a change applies
    // from the next use on).
    QString installDir() const;
    // Edits the turn's own assistant message on the GUI thread; returns at once. Nothing
    // happens without an editor.
    void editTurnMessage(MessageEdit edit) const;
};

} // namespace zd
