#include "tasks/TaskRunner.h"

#include "core/Error.h"
#include "core/Paths.h"
#include "core/WhenReady.h"
#include "core/env/ProjectEnvFiles.h"
#include "core/process/LoginShell.h"
#include "core/process/ProcessGroup.h"
#include "core/text/Text.h"

#include <QFileInfo>
#include <QProcess>
#include <QStringDecoder>
#include <QTimer>

#include <condition_variable>
#include <csignal>
#include <mutex>

namespace zd {

namespace {

// Output that has arrived from a child but has not yet been moved into its record's log. Only
// the newest kBufferCap characters between two flushes are kept; cutting waits until the
// buffer is twice as large, which keeps the same characters with far less work.
class LogBuffer {
public:
    void append(const QString &text)
    {
        buffer_ += text;
        if (buffer_.size() > 2 * TaskRunner::kBufferCap)
            trim();
    }
    QString take()
    {
        trim();
        return std::exchange(buffer_, QString());
    }

private:
    void trim()
    {
        if (buffer_.size() > TaskRunner::kBufferCap)
            buffer_ = text::graphemeSuffix(buffer_, TaskRunner::kBufferCap);
    }

    QString buffer_;
};

// Everything one running child needs besides its QProcess: the two pipes' decoders (each keeps
// a character split between two reads) and the buffer they fill.
struct RunState {
    std::shared_ptr<RunningTask> record;
    QStringDecoder out{QStringDecoder::Utf8};
    QStringDecoder err{QStringDecoder::Utf8};
    LogBuffer buffer;

    void read(QProcess &process)
    {
        const QByteArray outBytes = process.readAllStandardOutput();
        if (!outBytes.isEmpty())
            buffer.append(out.decode(outBytes));
        const QByteArray errBytes = process.readAllStandardError();
        if (!errBytes.isEmpty())
            buffer.append(err.decode(errBytes));
    }
};

} // namespace

TaskRunner &TaskRunner::shared()
{
    static TaskRunner *runner = new TaskRunner();
    return *runner;
}

TaskRunner::TaskRunner(QObject *parent) : TaskRunner(Options(), parent) {}

TaskRunner::TaskRunner(Options options, QObject *parent) : QObject(parent), options_(options) {}

TaskRunner::~TaskRunner()
{
    for (QProcess *process : findChildren<QProcess *>(Qt::FindDirectChildrenOnly)) {
        disconnect(process, nullptr, nullptr, nullptr);
        if (process->state() != QProcess::NotRunning) {
            ProcessGroup::signal(process->processId(), SIGKILL);
            process->waitForFinished(5000);
        }
    }
}

int TaskRunner::runningCount() const
{
    return static_cast<int>(
        std::count_if(tasks_.begin(), tasks_.end(), [](const auto &task) { return task->isRunning(); }));
}

void TaskRunner::removeFinished()
{
    const qsizetype removed = tasks_.removeIf([](const auto &task) { return !task->isRunning(); });
    if (removed > 0)
        emit tasksChanged();
}

std::optional<QString> TaskRunner::checkCredentials(const QString &projectDir, const QString &platform)
{
    const QString path = Paths::installDir() + QLatin1Char('/') + projectDir + QStringLiteral("/.env");
    // Each refusal names what helps: the database fields are written into the projects' .env
    // files by the Settings screen's developer group, the marketplace accounts only by hand.
    const QString databaseGroup = QStringLiteral("「设置」→「高级 — 管道数据库 (开发者)」");
    const auto fillIn = [&](const QString &keys) {
        return QStringLiteral("请在 ") + path + QStringLiteral(" 中填写 ") + keys + QStringLiteral("。");
    };
    const std::optional<QString> env = ProjectEnvFiles::readText(path);
    if (!env)
        return QStringLiteral("未找到 .env 文件。") + QStringLiteral("请在 ") + path +
               QStringLiteral(" 中填写信息：数据库字段在") + databaseGroup +
               QStringLiteral("保存时写入，账号字段请直接写入该文件。");
    // The file read as the seller login and the task scripts read it: a key counts only on a
    // line of its own with a value, and an empty value (or an empty pair of quotes) is missing.
    const auto hasValue = [&](const char *key) {
        return ProjectEnvFiles::valueIn(*env, QString::fromLatin1(key)).has_value();
    };
    if (!hasValue("MYSQL_PASSWORD"))
        return QStringLiteral("数据库密码未配置。请在") + databaseGroup + QStringLiteral("中填写并保存，它会写入 ") +
               path + QStringLiteral("。");
    if (platform == QLatin1String("1688") && !hasValue("ALIBABA_1688_USERNAME"))
        return QStringLiteral("1688 账号未配置。") + fillIn(QStringLiteral("ALIBABA_1688_USERNAME 和 ALIBABA_1688_PASSWORD"));
    if (platform == QLatin1String("aliexpress") && !hasValue("AE_EMAIL"))
        return QStringLiteral("AliExpress 账号未配置。") + fillIn(QStringLiteral("AE_EMAIL 和 AE_PASSWORD"));
    if (platform == QLatin1String("etsy") && !hasValue("ETSY_API_KEY"))
        return QStringLiteral("Etsy API Key 未配置。") + fillIn(QStringLiteral("ETSY_API_KEY"));
    return std::nullopt;
}

QStringList TaskRunner::commandWords(const LocalTaskDef &task, const QString &scriptPath,
                                     const QMap<QString, QString> &args)
{
    QStringList words{QStringLiteral("node"), scriptPath};
    for (const TaskOption &option : task.options) {
        const auto value = args.constFind(option.name);
        if (value == args.constEnd())
            continue;
        if (option.type == QLatin1String("boolean")) {
            if (*value == QLatin1String("true"))
                words << option.flag;
        } else {
            words << option.flag << *value;
        }
    }
    return words;
}

bool TaskRunner::isConfinedLocation(const QString &projectDir, const QString &script)
{
    const QChar nul(u'\0');
    if (projectDir.isEmpty() || projectDir == QLatin1String(".") || projectDir == QLatin1String("..") ||
        projectDir.contains(QLatin1Char('/')) || projectDir.contains(nul))
        return false;
    if (script.isEmpty() || script.startsWith(QLatin1Char('/')) || script.contains(nul))
        return false;
    const QStringList parts = script.split(QLatin1Char('/'));
    return !parts.contains(QStringLiteral(".."));
}

std::shared_ptr<RunningTask> TaskRunner::makeRecord(const LocalTaskDef &task)
{
    auto record = std::make_shared<RunningTask>(task.name, task.description, options_.stopGrace);
    connect(record.get(), &RunningTask::isRunningChanged, this, &TaskRunner::tasksChanged);
    return record;
}

std::shared_ptr<RunningTask> TaskRunner::refuse(const LocalTaskDef &task, const QString &log)
{
    auto record = makeRecord(task);
    record->appendLog(log);
    record->setRunning(false);
    tasks_.prepend(record);
    emit tasksChanged();
    return record;
}

std::shared_ptr<RunningTask> TaskRunner::run(const LocalTaskDef &task, const QMap<QString, QString> &args)
{
    const QString projectFolder = Paths::installDir() + QLatin1Char('/') + task.projectDir;
    const QString scriptPath = projectFolder + QLatin1Char('/') + task.script;

    // Locations can come from the cloud, from pipelines and from the chat agent: judged on the
    // texts before anything is looked for, so no path outside the projects is even probed.
    if (!isConfinedLocation(task.projectDir, task.script))
        return refuse(task, QStringLiteral("错误: 脚本路径无效 ") + scriptPath + QLatin1Char('\n'));
    // The scripts do not ship with the program (nothing in it builds them): the first line names
    // where the script was looked for, the second the task project's folder and what it lacks.
    if (!QFileInfo(scriptPath).isFile()) {
        const QString advice = QFileInfo(projectFolder).isDir()
                                   ? QStringLiteral("任务项目 ") + projectFolder +
                                         QStringLiteral(" 中没有这个脚本：请先构建该项目，或检查任务的脚本路径。")
                                   : QStringLiteral("任务脚本不随 Zadodeduv 提供：请把构建好的任务项目 ") +
                                         task.projectDir + QStringLiteral(" 放在 ") + projectFolder +
                                         QStringLiteral("。");
        return refuse(task, QStringLiteral("错误: 脚本不存在 ") + scriptPath + QLatin1Char('\n') + advice +
                                QLatin1Char('\n'));
    }
    if (const auto message = checkCredentials(task.projectDir, task.platform))
        return refuse(task, QStringLiteral("⚠️ ") + *message + QLatin1Char('\n'));

    auto record = makeRecord(task);
    tasks_.prepend(record);
    emit tasksChanged();

    const QStringList words = commandWords(task, scriptPath, args);
    record->appendLog(QStringLiteral("$ ") + words.join(QLatin1Char(' ')) + QLatin1Char('\n') +
                      QStringLiteral("目录: ") + projectFolder + QStringLiteral("\n\n"));
    launch(record, projectFolder, words);
    return record;
}

void TaskRunner::launch(const std::shared_ptr<RunningTask> &record, const QString &projectFolder,
                        const QStringList &words)
{
    auto *process = new QProcess(this);
    LoginShell::prepare(*process, LoginShell::execInFolder(projectFolder, words, kNiceness));
    process->setProgram(options_.shell);
    process->setWorkingDirectory(projectFolder);
    process->setInputChannelMode(QProcess::ForwardedInputChannel);

    auto state = std::make_shared<RunState>();
    state->record = record;
    auto *flush = new QTimer(process);
    flush->setInterval(options_.flushInterval);
    connect(flush, &QTimer::timeout, process, [state] { state->record->appendCapped(state->buffer.take()); });
    connect(process, &QProcess::readyReadStandardOutput, process, [state, process] { state->read(*process); });
    connect(process, &QProcess::readyReadStandardError, process, [state, process] { state->read(*process); });
    connect(process, &QProcess::finished, this, [this, state, process, flush](int exitCode, QProcess::ExitStatus) {
        // The exit code of a child ended by a signal is the signal's number.
        flush->stop();
        state->read(*process);
        RunningTask &task = *state->record;
        task.appendLog(state->buffer.take());
        task.appendLog(QStringLiteral("\n[任务结束 — 退出码: ") + QString::number(exitCode) + QStringLiteral("]\n"));
        task.setExited(exitCode);
        if (task.process() == process)
            task.setProcess(nullptr);
        task.setRunning(false);
        process->deleteLater();
        emit tasksChanged();
    });

    record->setProcess(process);
    process->start();
    if (!process->waitForStarted()) {
        const QString why = process->errorString();
        process->disconnect();
        process->deleteLater();
        record->appendLog(QStringLiteral("\n错误: ") + why + QLatin1Char('\n'));
        record->setRunning(false);
        record->setProcess(nullptr);
        return;
    }
    record->markLaunched();
    flush->start();
}

TaskRunner::Peek TaskRunner::runAndWait(const LocalTaskDef &task, const QMap<QString, QString> &args,
                                        std::chrono::milliseconds wait, std::stop_token stop)
{
    struct Watch {
        std::mutex mutex;
        std::condition_variable_any ended;
        bool done = false;

        void finish()
        {
            std::lock_guard lock(mutex);
            done = true;
            ended.notify_all();
        }
    };
    const auto watch = std::make_shared<Watch>();
    QMetaObject::Connection connection;
    std::shared_ptr<RunningTask> record = blockingCallOn(this, [&] {
        std::shared_ptr<RunningTask> started = run(task, args);
        RunningTask *raw = started.get();
        connection = QObject::connect(raw, &RunningTask::isRunningChanged, raw, [watch, raw] {
            if (!raw->isRunning())
                watch->finish();
        });
        if (!raw->isRunning())
            watch->finish();
        return started;
    });
    {
        std::unique_lock lock(watch->mutex);
        watch->ended.wait_for(lock, stop, wait, [&] { return watch->done; });
    }
    return blockingCallOn(this, [&] {
        QObject::disconnect(connection);
        const Peek peek{record->logOutput(), record->isRunning()};
        record.reset(); // a record the runner no longer lists ends on its own thread
        return peek;
    });
}

} // namespace zd
