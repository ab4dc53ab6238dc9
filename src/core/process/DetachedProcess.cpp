#include "core/process/DetachedProcess.h"

#include "core/files/AtomicFile.h"

#include <QFile>

#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <linux/close_range.h>
#include <sys/syscall.h>

namespace zd {

namespace {

// Only async-signal-safe calls from here on: the child of a threaded process.
[[noreturn]] void execInGrandchild(const char *path, char *const argv[], int reportFd)
{
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
    }
    // The report pipe goes to descriptor 3, closed by a successful exec; everything above it
    // is closed now.
    if (reportFd != 3) {
        ::dup2(reportFd, 3);
    }
    ::fcntl(3, F_SETFD, FD_CLOEXEC);
    ::syscall(SYS_close_range, 4u, ~0u, 0u);
    ::execv(path, argv);
    const int err = errno;
    (void)!::write(3, &err, sizeof err);
    ::_exit(127);
}

} // namespace

void DetachedProcess::start(const QString &program, const QStringList &arguments)
{
    const QByteArray path = QFile::encodeName(program);
    std::vector<QByteArray> words{path};
    for (const QString &argument : arguments)
        words.push_back(QFile::encodeName(argument));
    std::vector<char *> argv;
    for (QByteArray &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        throwFileError(QStringLiteral("cannot start"), program, errno);

    const pid_t child = ::fork();
    if (child < 0) {
        const int err = errno;
        ::close(report[0]);
        ::close(report[1]);
        throwFileError(QStringLiteral("cannot start"), program, err);
    }
    if (child == 0) {
        // The middle process: a new session, then the program in a child of it; the middle
        // process ends at once, so the program belongs to init and nobody has to reap it.
        ::setsid();
        const pid_t grandchild = ::fork();
        if (grandchild == 0)
            execInGrandchild(path.constData(), argv.data(), report[1]);
        ::_exit(grandchild < 0 ? 1 : 0);
    }

    ::close(report[1]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int err = 0;
    ssize_t got;
    do {
        got = ::read(report[0], &err, sizeof err);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throwFileError(QStringLiteral("cannot start"), program, EAGAIN);
    if (got == sizeof err)
        throwFileError(QStringLiteral("cannot start"), program, err);
}

} // namespace zd
