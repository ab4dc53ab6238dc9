#include "agent/ShellRunner.h"

#include "core/process/LoginShell.h"
#include "core/text/Text.h"

#include <QFile>
#include <QStringDecoder>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <stop_token>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace zd {

namespace {

using Clock = std::chrono::steady_clock;

constexpr qsizetype kTrackerNameLength = 40;
// The answer's last line for a search that the watchdog or its caller's stop ended.
constexpr const char *kSearchTimedOut =
    "Error: the search timed out and was stopped before it finished; search a narrower path or a more specific pattern";
const QString kFence = QStringLiteral("```\n");

// Keeps the first `max` characters of an endless text and its last part, in bounded memory.
class OutputCollector {
public:
    explicit OutputCollector(qsizetype max) : max_(max), nextCount_(max), tailKeep_(std::max<qsizetype>(8 * max, 65536))
    {
    }

    void append(const QString &piece)
    {
        if (piece.isEmpty())
            return;
        if (!cut_) {
            head_ += piece;
            // A text of at most `max` units cannot hold more characters; above that, counting
            // is repeated only each time the text doubled.
            if (head_.size() <= nextCount_)
                return;
            if (text::graphemeCount(head_) <= max_) {
                nextCount_ = head_.size() * 2;
                return;
            }
            cut_ = true;
            tail_ = head_;
            head_ = text::graphemePrefix(head_, max_);
            trimTail();
            return;
        }
        tail_ += piece;
        if (tail_.size() > 2 * tailKeep_)
            trimTail();
    }

    bool isEmpty() const { return head_.isEmpty(); }
    // More than `max` characters arrived.
    bool isCut() const { return cut_; }
    // All of it, or its first `max` characters.
    const QString &head() const { return head_; }
    // All of it, or its last `count` characters.
    QString last(qsizetype count) const { return cut_ ? text::graphemeSuffix(tail_, count) : head_; }

private:
    void trimTail()
    {
        if (tail_.size() <= tailKeep_)
            return;
        qsizetype from = tail_.size() - tailKeep_;
        if (tail_.at(from).isLowSurrogate())
            ++from;
        tail_.remove(0, from);
    }

    qsizetype max_;
    qsizetype nextCount_;
    qsizetype tailKeep_;
    QString head_;
    QString tail_;
    bool cut_ = false;
};

// The first lines of the output with a text removed wherever it occurs, as `head -N | sed
// 's|text||g'` would give them.
class LineFilter {
public:
    LineFilter(qsizetype maxLines, QString strip) : maxLines_(maxLines), strip_(std::move(strip)) {}

    // The filtered text of a decoded piece.
    QString feed(const QString &piece)
    {
        if (done())
            return QString();
        if (maxLines_ < 0 && strip_.isEmpty())
            return piece;
        partial_ += piece;
        QString out;
        qsizetype from = 0;
        for (qsizetype feedAt = partial_.indexOf(QLatin1Char('\n')); feedAt >= 0 && !done();
             feedAt = partial_.indexOf(QLatin1Char('\n'), from)) {
            out += stripped(partial_.mid(from, feedAt + 1 - from));
            from = feedAt + 1;
            ++lines_;
        }
        partial_.remove(0, from);
        if (done())
            partial_.clear();
        return out;
    }
    // The last line, when it had no line feed.
    QString finish()
    {
        QString out = done() ? QString() : stripped(partial_);
        partial_.clear();
        return out;
    }
    bool done() const { return maxLines_ >= 0 && lines_ >= maxLines_; }

private:
    QString stripped(QString line) const { return strip_.isEmpty() ? line : line.remove(strip_); }

    qsizetype maxLines_;
    QString strip_;
    QString partial_;
    qsizetype lines_ = 0;
};

// UTF-8 across reads: the bytes of a character cut by a read wait for the next one.
class StreamDecoder {
public:
    QString decode(QByteArrayView bytes)
    {
        carry_.append(bytes.data(), bytes.size());
        const qsizetype whole = text::utf8BoundaryPrefix(carry_);
        QString out = decoder_.decode(QByteArrayView(carry_).first(whole));
        carry_.remove(0, whole);
        return out;
    }
    // What is left: an unfinished character, as one U+FFFD.
    QString finish()
    {
        const bool unfinished = !carry_.isEmpty();
        carry_.clear();
        return unfinished ? QString(QChar::ReplacementCharacter) : QString();
    }

private:
    QStringDecoder decoder_{QStringDecoder::Utf8, QStringDecoder::Flag::Stateless};
    QByteArray carry_; // the start of a character the last read cut
};

// What cancel() reaches from another thread: a flag and a wake-up of the waiting loop.
struct CancelSignal {
    CancelSignal() : fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~CancelSignal()
    {
        if (fd >= 0)
            ::close(fd);
    }
    CancelSignal(const CancelSignal &) = delete;
    CancelSignal &operator=(const CancelSignal &) = delete;

    void raise()
    {
        requested = true;
        const quint64 one = 1;
        if (fd >= 0)
            (void)!::write(fd, &one, sizeof one);
    }

    std::atomic<bool> requested{false};
    std::atomic<bool> byCaller{false}; // the call's stop, not the tracker
    int fd;
};

struct Descriptor {
    int fd = -1;
    explicit Descriptor(int f = -1) : fd(f) {}
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    void reset()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
};

struct RunOutcome {
    std::optional<int> startError; // errno of a child that could not be started
    int status = 0;                // exit code, or the number of the signal that ended it
    bool endedBySignal = false;
    bool endedByUs = false; // the watchdog, the tracker or the caller's stop ended it
    bool timedOut = false;  // the watchdog or the caller's stop ended it
};

std::vector<QByteArray> encoded(const ChildCommand &command)
{
    std::vector<QByteArray> out;
    out.push_back(QFile::encodeName(command.program));
    for (const QString &argument : command.arguments)
        out.push_back(argument.toUtf8());
    return out;
}

struct Spawned {
    pid_t pid = 0;
    int error = 0; // errno of a child that could not be started
};

Spawned spawn(const ChildCommand &command, int pipeWrite)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeWrite, 1);
    if (command.keepErrors)
        posix_spawn_file_actions_adddup2(&actions, pipeWrite, 2);
    else
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const QByteArray folder = QFile::encodeName(command.workingDir);
    if (!folder.isEmpty())
        posix_spawn_file_actions_addchdir_np(&actions, folder.constData());

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD})
        sigaddset(&defaults, sig);
    posix_spawnattr_setsigdefault(&attributes, &defaults);

    const std::vector<QByteArray> words = encoded(command);
    std::vector<char *> argv;
    for (const QByteArray &word : words)
        argv.push_back(const_cast<char *>(word.constData()));
    argv.push_back(nullptr);

    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (rc != 0)
        return {0, rc};
    return {pid, 0};
}

int pollTimeout(std::optional<Clock::time_point> until)
{
    if (!until)
        return -1;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - Clock::now()).count();
    return int(std::clamp<long long>(left, 0, 60000));
}

void earliest(std::optional<Clock::time_point> &current, Clock::time_point candidate)
{
    if (!current || candidate < *current)
        current = candidate;
}

class ChildRun {
public:
    ChildRun(const ChildCommand &command, qsizetype maxOutput, const ToolCall &call, const ShellTimings &timings)
        : command_(command), call_(call), timings_(timings), maxOutput_(maxOutput), collected_(maxOutput),
          filter_(command.maxLines, command.strip)
    {
    }

    QString answer()
    {
        const RunOutcome outcome = run();
        if (outcome.startError)
            return QStringLiteral("Error: ") + QString::fromLocal8Bit(std::strerror(*outcome.startError));
        if (outcome.timedOut && command_.endsWithCaller) {
            // What came before the end, then why it ended: an exit code would say nothing.
            const QString output = collected_.isCut() ? collected_.head() + QStringLiteral("\n... (truncated)")
                                                      : collected_.head();
            return (output.isEmpty() || output.endsWith(QLatin1Char('\n')) ? output : output + QLatin1Char('\n')) +
                   QString::fromUtf8(kSearchTimedOut);
        }
        if (collected_.isEmpty()) {
            int status = outcome.status;
            if (!command_.reportOwnStatus && !(outcome.endedByUs && outcome.endedBySignal))
                status = 0;
            return QStringLiteral("(exit code: ") + QString::number(status) + QLatin1Char(')');
        }
        if (collected_.isCut())
            return collected_.head() + QStringLiteral("\n... (truncated)");
        return collected_.head();
    }

private:
    RunOutcome run()
    {
        RunOutcome outcome;
        auto cancel = std::make_shared<CancelSignal>();
        const quint64 entry = call_.tracker.begin(text::graphemePrefix(command_.trackerName, kTrackerNameLength),
                                                  [cancel] { cancel->raise(); });
        // A caller that stops waiting (its watchdog, the turn's stop) takes the command with it.
        std::optional<std::stop_callback<std::function<void()>>> callerGone;
        if (command_.endsWithCaller)
            callerGone.emplace(call_.stop, std::function<void()>([cancel] {
                                   cancel->byCaller = true;
                                   cancel->raise();
                               }));

        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            outcome.startError = errno;
            call_.tracker.finish(entry);
            return outcome;
        }
        Descriptor pipeRead(fds[0]);
        Descriptor pipeWrite(fds[1]);
        const Spawned started = spawn(command_, pipeWrite.fd);
        pipeWrite.reset();
        if (started.error != 0) {
            outcome.startError = started.error;
            call_.tracker.finish(entry);
            return outcome;
        }
        const pid_t pid = started.pid;
        ::fcntl(pipeRead.fd, F_SETFL, ::fcntl(pipeRead.fd, F_GETFL) | O_NONBLOCK);
        Descriptor pidFd(int(::syscall(SYS_pidfd_open, pid, 0)));

        const Clock::time_point watchdogAt = Clock::now() + timings_.watchdog;
        std::optional<Clock::time_point> killAt;
        std::optional<Clock::time_point> drainUntil;
        bool exited = false;
        bool killed = false;
        int rawStatus = 0;

        auto endGroup = [&] {
            if (killAt)
                return;
            ::kill(-pid, SIGTERM);
            killAt = Clock::now() + timings_.killGrace;
            outcome.endedByUs = true;
        };
        auto reap = [&] {
            const pid_t got = ::waitpid(pid, &rawStatus, WNOHANG);
            if (got == pid || (got < 0 && errno == ECHILD)) {
                exited = true;
                drainUntil = Clock::now() + timings_.drainAfterExit;
            }
        };

        std::vector<char> buffer(1 << 16);
        for (;;) {
            if (exited && (pipeRead.fd < 0 || Clock::now() >= *drainUntil))
                break;
            std::optional<Clock::time_point> wake;
            if (!exited && !killAt)
                earliest(wake, watchdogAt);
            if (killAt && !killed)
                earliest(wake, *killAt);
            if (exited)
                earliest(wake, *drainUntil);
            if (previewPending_)
                earliest(wake, lastPreview_ + timings_.previewInterval);
            // Without a pidfd the leader's end is noticed on a short beat.
            if (pidFd.fd < 0 && !exited)
                earliest(wake, Clock::now() + std::chrono::milliseconds(20));

            pollfd polled[3];
            nfds_t count = 0;
            const nfds_t pipeSlot = pipeRead.fd >= 0 ? count++ : nfds_t(-1);
            if (pipeSlot != nfds_t(-1))
                polled[pipeSlot] = {pipeRead.fd, POLLIN, 0};
            const nfds_t pidSlot = (pidFd.fd >= 0 && !exited) ? count++ : nfds_t(-1);
            if (pidSlot != nfds_t(-1))
                polled[pidSlot] = {pidFd.fd, POLLIN, 0};
            const nfds_t cancelSlot = count++;
            polled[cancelSlot] = {cancel->fd, POLLIN, 0};
            if (::poll(polled, count, pollTimeout(wake)) < 0 && errno != EINTR)
                break;

            if (polled[cancelSlot].revents & POLLIN) {
                quint64 ignored;
                (void)!::read(cancel->fd, &ignored, sizeof ignored);
            }
            if (cancel->requested) {
                if (cancel->byCaller && !killAt && !exited)
                    outcome.timedOut = true;
                endGroup();
            }
            if (!exited && !killAt && Clock::now() >= watchdogAt) {
                outcome.timedOut = true;
                endGroup();
            }
            if (killAt && !killed && Clock::now() >= *killAt) {
                ::kill(-pid, SIGKILL);
                killed = true;
            }
            if (!exited && (pidSlot == nfds_t(-1) || polled[pidSlot].revents))
                reap();
            if (pipeSlot != nfds_t(-1) && polled[pipeSlot].revents)
                readPipe(pipeRead, buffer);
            previewIfDue(false);
        }
        pipeRead.reset();
        if (!exited) { // only when waiting itself failed
            ::kill(-pid, SIGKILL);
            ::waitpid(pid, &rawStatus, 0);
        }
        take(decoder_.finish());
        collect(filter_.finish());
        previewIfDue(true);

        // After an ending request, whatever of the group outlived the leader gets the rest of
        // its grace and then SIGKILL.
        if (killAt && !killed) {
            while (Clock::now() < *killAt && ::kill(-pid, 0) == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (::kill(-pid, 0) == 0)
                ::kill(-pid, SIGKILL);
        }
        call_.tracker.finish(entry);

        if (WIFSIGNALED(rawStatus)) {
            outcome.status = WTERMSIG(rawStatus);
            outcome.endedBySignal = true;
        } else if (WIFEXITED(rawStatus)) {
            outcome.status = WEXITSTATUS(rawStatus);
        }
        return outcome;
    }

    void readPipe(Descriptor &pipe, std::vector<char> &buffer)
    {
        // A bounded number of reads per wake-up keeps the clocks checked under a flood.
        for (int round = 0; round < 16; ++round) {
            const ssize_t n = ::read(pipe.fd, buffer.data(), buffer.size());
            if (n > 0) {
                take(decoder_.decode(QByteArrayView(buffer.data(), n)));
                if (filter_.done()) {
                    pipe.reset(); // a writer that goes on gets SIGPIPE, as behind `head`
                    return;
                }
                continue;
            }
            if (n < 0 && (errno == EINTR))
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return;
            pipe.reset(); // end of output, or a read error
            return;
        }
    }

    void take(const QString &decoded) { collect(filter_.feed(decoded)); }

    void collect(const QString &text)
    {
        if (text.isEmpty())
            return;
        collected_.append(text);
        previewPending_ = true;
    }

    void previewIfDue(bool last)
    {
        if (!previewPending_)
            return;
        const Clock::time_point now = Clock::now();
        if (!last && now - lastPreview_ < timings_.previewInterval)
            return;
        previewPending_ = false;
        lastPreview_ = now;
        const qsizetype half = maxOutput_ / 2;
        const QString preview = collected_.isCut() ? collected_.last(half) + QStringLiteral("\n... (showing last ") +
                                                         QString::number(half) + QStringLiteral(" chars)")
                                                   : collected_.head();
        call_.editTurnMessage(
            [preview](const QString &content) { return ShellRunner::withLiveBlock(content, preview); });
    }

    const ChildCommand &command_;
    const ToolCall &call_;
    const ShellTimings &timings_;
    qsizetype maxOutput_;
    OutputCollector collected_;
    LineFilter filter_;
    StreamDecoder decoder_;
    bool previewPending_ = false;
    Clock::time_point lastPreview_{};
};

} // namespace

QString ShellRunner::withLiveBlock(const QString &content, const QString &preview)
{
    const qsizetype fence = content.indexOf(kFence);
    return (fence < 0 ? content : content.left(fence)) + kFence + preview + QStringLiteral("\n```");
}

QString ShellRunner::runShellCommand(const QString &command, const QString &folder, qsizetype maxOutput,
                                     const ToolCall &call) const
{
    ChildCommand child;
    child.program = QString::fromLatin1(LoginShell::kShell);
    // The folder is a word of the shell; the command is its text, run as it stands.
    child.arguments = LoginShell::arguments(QStringLiteral("cd -- \"$1\" && shift && ") + command, {folder});
    child.trackerName = command;
    return run(child, maxOutput, call);
}

QString ShellRunner::run(const ChildCommand &command, qsizetype maxOutput, const ToolCall &call) const
{
    return ChildRun(command, maxOutput, call, timings_).answer();
}

} // namespace zd
