#pragma once

#include "agent/ChatToolExecutor.h"
#include "agent/ProcessTracker.h"
#include "agent/TabMemory.h"
#include "core/UserDefaults.h"
#include "support/TempHome.h"

#include <QDir>

#include <gtest/gtest.h>

#include <mutex>

namespace zd::test {

// A temporary home whose install directory is home/projects, and one chat turn's worth of
// state: the tab memory, an own process tracker, and the turn's assistant message, which the
// tools' live edits change at once (as the chat would on its GUI thread).
class ToolTest : public TempHomeTest {
protected:
    void SetUp() override
    {
        installDir = homeFile(QStringLiteral("projects"));
        ASSERT_TRUE(QDir().mkpath(installDir));
        UserDefaults::standard().set(QStringLiteral("setup_install_dir"), installDir);
    }

    QString run(const ToolTable &table, const QString &name, const QString &arguments)
    {
        ChatToolExecutor executor(table, ToolTurn{QStringLiteral("conversation-1"), tabs, editor(), tracker});
        return executor.execute(name, arguments, stop.get_token());
    }

    MessageEditor editor()
    {
        return [this](MessageEdit edit) {
            std::lock_guard lock(messageLock);
            message = edit(message);
            ++edits;
        };
    }
    QString currentMessage()
    {
        std::lock_guard lock(messageLock);
        return message;
    }

    QString file(const QString &relative) const { return installDir + QLatin1Char('/') + relative; }

    QString installDir;
    TabMemory tabs;
    ProcessTracker tracker;
    std::stop_source stop;
    std::mutex messageLock;
    QString message;
    int edits = 0;
};

} // namespace zd::test
