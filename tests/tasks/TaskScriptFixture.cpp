/*
 * Helpers for the task-script tests: they build a project folder holding the fake peer script,
 * describe a local task that runs it, serve cloud task and pipeline lists to a store, and wait for
 * a running task to end. makeProject is a member wrapper over makeTaskProject that passes the
 * fixture's install directory. peerTask's script path, dist/peer.js, is the path makeTaskProject
 * fills inside each project folder.
 */
#include "TaskScriptFixture.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace zd::test {

bool syncCloudDefinitions(FakeHttpServer &cloud, CustomTaskStore &store, const QJsonArray &tasks,
                          const QJsonArray &pipelines)
{
    // Both replies are registered before syncFromServer is called, so they are already in place
    // when the store asks. Each list is wrapped in an object under its own key.
    cloud.reply("GET", "/api/skills/tasks", FakeResponse::json(QJsonDocument(QJsonObject{{"tasks", tasks}}).toJson()));
    cloud.reply("GET", "/api/skills/pipelines",
                FakeResponse::json(QJsonDocument(QJsonObject{{"pipelines", pipelines}}).toJson()));
    auto future = store.syncFromServer();
    // True only if the future finishes within waitUntil's default timeout; the store's result
    // itself is not checked here.
    return waitUntil([&] { return future.isFinished(); });
}

QString TaskScriptTest::makeProject(const QString &name, const std::optional<QByteArray> &env)
{
    return makeTaskProject(installDir(), name, env);
}

QString makeTaskProject(const QString &installDir, const QString &name, const std::optional<QByteArray> &env)
{
    const QString folder = installDir + QLatin1Char('/') + name;
    const QString script = folder + QStringLiteral("/dist/peer.js");
    QDir().mkpath(folder + QStringLiteral("/dist"));
    // QFile::copy does not overwrite an existing file, so the old copy is removed first to let the
    // copy succeed when a test makes the same project twice.
    QFile::remove(script);
    EXPECT_TRUE(QFile::copy(QStringLiteral(ZD_SOURCE_DIR "/tests/support/peers/fake-task-script.js"), script));
    // With no env the folder gets no .env file at all, which is not the same as an empty one.
    if (env)
        writeFile(folder + QStringLiteral("/.env"), *env);
    return folder;
}

LocalTaskDef TaskScriptTest::peerTask(const QString &name, const QString &projectDir, const QString &description)
{
    // Each option's flag is its name prefixed with "--", and all six share the same fixed
    // description text.
    auto option = [](const char *optionName, const char *type) {
        return TaskOption{QString::fromLatin1(optionName), QStringLiteral("--") + QString::fromLatin1(optionName),
                          QString::fromLatin1(type), QStringLiteral("选项")};
    };
    return {name,
            QStringLiteral("ebay"),
            description,
            QStringLiteral("dist/peer.js"),
            projectDir,
            {option("mode", "string"), option("code", "number"), option("ms", "number"), option("lines", "number"),
             option("pieces", "number"), option("ack", "string")}};
}

bool TaskScriptTest::waitEnded(const std::shared_ptr<RunningTask> &task, int timeoutMs)
{
    // The condition is re-checked until it holds or timeoutMs passes; the result is false only on
    // timeout.
    return waitUntil([&] { return !task->wasLaunched() || task->exitStatus().has_value(); }, timeoutMs);
}

} // namespace zd::test
