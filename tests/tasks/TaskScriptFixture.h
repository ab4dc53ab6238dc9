#pragma once

#include "support/FakeHttpServer.h"
#include "support/Processes.h"
#include "support/TempHome.h"
#include "support/TestPrinters.h"
#include "support/Wait.h"
#include "tasks/CustomTaskStore.h"
#include "tasks/LocalTaskDef.h"
#include "tasks/RunningTask.h"

#include <QJsonArray>
#include <QMap>
#include <QString>

#include <memory>
#include <optional>

namespace zd::test {

// Serves the cloud's task and pipeline lists from `cloud` ("/api/skills/...") and waits until
// `store` has them.
bool syncCloudDefinitions(FakeHttpServer &cloud, CustomTaskStore &store, const QJsonArray &tasks,
                          const QJsonArray &pipelines = {});

// Makes the project folder `name` in `installDir` with the stand-in script as dist/peer.js and,
// unless `env` is nothing, its .env; gives the folder.
QString makeTaskProject(const QString &installDir, const QString &name, const std::optional<QByteArray> &env);

// A temporary home with task projects in the default install directory, each holding the
// stand-in script tests/support/peers/fake-task-script.js as dist/peer.js.
class TaskScriptTest : public TempHomeTest {
protected:
    // A .env that passes the credential check for every platform.
    static constexpr const char *kFullEnv =
        "MYSQL_PASSWORD=secret\nALIBABA_1688_USERNAME=u\nAE_EMAIL=a@b\nETSY_API_KEY=k\n";

    QString installDir() const { return homeFile(QStringLiteral("projects/zadodeduv")); }
    // Makes the project folder with the script and, unless `env` is nothing, its .env.
    QString makeProject(const QString &name, const std::optional<QByteArray> &env = QByteArray(kFullEnv));

    // A task running the stand-in script of `projectDir`, with the options the script reads:
    // mode, code, ms, lines, pieces, ack (each "--" + name; all texts but code, ms, lines and
    // pieces, which are numbers).
    static LocalTaskDef peerTask(const QString &name, const QString &projectDir = QStringLiteral("proj"),
                                 const QString &description = QStringLiteral("测试任务"));

    // Until the record's child has ended (or it never started one).
    static bool waitEnded(const std::shared_ptr<RunningTask> &task, int timeoutMs = 30000);
};

} // namespace zd::test
