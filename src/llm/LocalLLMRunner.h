#pragma once

#include <QDateTime>
#include <QFuture>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <chrono>
#include <functional>
#include <memory>

class QProcess;

namespace zd {

class L10n;

// Supervises the program's one local language-model server: a llama-server child process found
// in the application's resources, serving a model file that is downloaded once into
// `<application data>/models`. It checks the preconditions, downloads the model when missing,
// starts the server on 127.0.0.1 with a fixed command line, polls GET /health until it answers
// 200, watches the process, and stops it. Every outcome is published as `status()` and a
// `statusMessage()` in the interface language (republished when the language changes); nothing
// is thrown.
//
// Lives on the GUI thread: the public functions are called there and the state changes only
// there. Waiting (download, health checks) runs on the object's own worker threads.
class LocalLLMRunner : public QObject {
    Q_OBJECT
public:
    struct Status {
        enum class Kind {
            Downloading,
            Crashed,
            NotStarted,
            MissingBinary,
            MissingModel,
            InsufficientMemory,
            Starting,
            Ready,
            Stopped,
        };
        Kind kind = Kind::NotStarted;
        double progress = 0; // Downloading only: the fraction 0 to 1
        int exitCode = 0;    // Crashed only: the exit status, -1 when there is none

        static Status downloading(double progress) { return {Kind::Downloading, progress, 0}; }
        static Status crashed(int exitCode) { return {Kind::Crashed, 0, exitCode}; }
        static Status notStarted() { return {Kind::NotStarted}; }
        static Status missingBinary() { return {Kind::MissingBinary}; }
        static Status missingModel() { return {Kind::MissingModel}; }
        static Status insufficientMemory() { return {Kind::InsufficientMemory}; }
        static Status starting() { return {Kind::Starting}; }
        static Status ready() { return {Kind::Ready}; }
        static Status stopped() { return {Kind::Stopped}; }

        bool operator==(const Status &) const = default;
        // "crashed(exitCode: 1)", "downloading(progress: 0.5)", "ready": for logs and tests.
        QString describe() const;
    };

    static constexpr quint16 kPort = 18080;
    static constexpr const char *kModelFilename = "zadodeduv-mini.gguf";
    static constexpr qint64 kMinBytesForReady = 4000000000;
    static constexpr const char *kModelDownloadURL =
        "https://zadodeduv-models.oss-accelerate.aliyuncs.com/zadodeduv-mini.gguf";

    // The program uses the defaults; tests shorten the waits and point at their own folders,
    // ports and servers.
    struct Options {
        // Folders searched, in order, for the "llama-server" executable; empty: Paths::resourceDirs().
        QStringList resourceDirs;
        quint16 port = kPort;
        QString modelDownloadURL = QString::fromLatin1(kModelDownloadURL);
        // A model file counts as complete only when strictly larger than this.
        qint64 minBytesForReady = kMinBytesForReady;
        std::chrono::milliseconds pollInterval{1000};
        int maxPolls = 60;
        std::chrono::milliseconds pingTimeout{2000};
        // How long stop() waits after SIGTERM before it sends SIGKILL.
        std::chrono::milliseconds stopGrace{3000};
        std::chrono::milliseconds downloadIdleTimeout{60000};
        std::chrono::milliseconds downloadTotalTimeout{3600000};
        // Physical memory in bytes; empty: the machine's.
        std::function<quint64()> physicalMemory;
        // The texts of the messages; null: L10n::shared(). Must outlive the supervisor.
        L10n *l10n = nullptr;
    };

    // The one supervisor of the program, created on first use (on the GUI thread) and kept
    // for the life of the process.
    static LocalLLMRunner &shared();

    explicit LocalLLMRunner(QObject *parent = nullptr);
    explicit LocalLLMRunner(Options options, QObject *parent = nullptr);
    // Ends any attempt under way and stops the server (see stop()).
    ~LocalLLMRunner() override;

    // Checks, downloads when needed, starts and waits for the server. Returns at once; the
    // future finishes when this attempt has reached its outcome (ready or a failure status).
    // While ready, or while an attempt is downloading or starting, a call starts nothing and
    // returns a finished future or the running attempt's future.
    QFuture<void> ensureRunning();

    // Ends the attempt under way (a download stops, keeping what arrived for a later resume)
    // and the server: SIGTERM to its process group, SIGKILL after `stopGrace`, waiting for it
    // to exit. The status becomes `stopped` with "已停止".
    void stop();

    Status status() const { return status_; }
    // The text that goes with the status, in the current interface language.
    QString statusMessage() const;
    // "http://127.0.0.1:18080/v1": the server's OpenAI-compatible base.
    QString baseURL() const;
    quint16 port() const { return options_.port; }
    // The server process's id while one runs, else 0.
    qint64 serverPid() const;

    // <application data>/models, created (with its parents) every time it is taken.
    static QString modelDir();
    static QString modelFile();
    // "llama-server.log" in the application data folder itself, emptied at every start.
    static QString serverLogFile();
    // The marker whose presence lifts the memory guard.
    static QString lowMemoryMarker();
    // The server's "-t" value: active cores minus 2, at least 2.
    static int serverThreadCount(int activeCores);
    // The 23 arguments the server is started with.
    static QStringList serverArguments(quint16 port, const QString &modelPath, int threads);
    // Where the "llama-server" executable is looked for, in order: the file in each folder.
    QStringList serverCandidates() const;
    // When an attempt last looked for the executable (invalid before the first): a missing
    // server is found missing anew at every attempt, and this tells the user it was.
    QDateTime serverLookedAt() const { return serverLookedAt_; }

signals:
    void statusChanged(const zd::LocalLLMRunner::Status &status);
    void statusMessageChanged(const QString &message);

private:
    struct Attempt;
    // A message of the language files by key, with the values put in its "%1" and "%2".
    struct Message {
        QString key;
        QStringList values;
    };

    void update(const Status &status, Message message);
    void finishAttempt();
    bool isCurrent(const std::shared_ptr<Attempt> &attempt) const;
    void downloadModel(const QString &binary);
    void spawn(const QString &binary);
    void schedulePoll();
    void onPing(const std::shared_ptr<Attempt> &attempt, bool answered);
    void onProcessFinished(QProcess *process, int exitCode);
    // Detaches the running server (its exit reports nothing more) and ends it; with `wait`
    // the call returns only once it is gone.
    void endServer(bool wait);
    quint64 physicalMemory() const;
    // The model file is there and larger than `minBytesForReady`.
    bool modelIsComplete() const;

    Options options_;
    L10n &l10n_;
    Status status_;
    Message statusMessage_;
    QDateTime serverLookedAt_;
    QProcess *process_ = nullptr;
    std::shared_ptr<Attempt> attempt_;
    QThreadPool pool_;
};

} // namespace zd

Q_DECLARE_METATYPE(zd::LocalLLMRunner::Status)
