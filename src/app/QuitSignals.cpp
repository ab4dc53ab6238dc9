/*
 * Turns the quit signals into Qt events through a pipe. The constructor makes a nonblocking
 * close-on-exec pipe, publishes its write end and the owning pid for the handler, and then
 * installs the handler for each signal not already ignored. drain reads the bytes on the
 * notifier's thread and emits one received() per byte. The destructor puts the earlier handlers
 * back before it clears the write end and closes the pipe.
 */
#include "app/QuitSignals.h"

#include "core/Log.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <iterator>

#include <fcntl.h>
#include <unistd.h>

namespace zd {

namespace {

// -1 while no object exists; the handler then writes nothing.
std::atomic<int> g_writeEnd{-1};
// A child between fork and exec still runs this handler: its signals are not the program's.
std::atomic<pid_t> g_owner{0};

extern "C" void onQuitSignal(int signal)
{
    // write may change errno under the interrupted code, so errno is restored afterwards.
    const int savedErrno = errno;
    const int fd = g_writeEnd.load(std::memory_order_relaxed);
    if (fd >= 0 && ::getpid() == g_owner.load(std::memory_order_relaxed)) {
        const auto byte = static_cast<unsigned char>(signal);
        // A full pipe already holds a signal to act on: dropping this one loses nothing.
        (void)!::write(fd, &byte, 1);
    }
    errno = savedErrno;
}

} // namespace

QuitSignals::QuitSignals(QObject *parent) : QObject(parent)
{
    // On failure no handler is installed, and the signals keep their earlier handling.
    if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
        consoleLine(QStringLiteral("[Zadodeduv] cannot watch for SIGTERM: ") + QString::fromLocal8Bit(strerror(errno)));
        pipe_[0] = pipe_[1] = -1;
        return;
    }
    notifier_ = new QSocketNotifier(pipe_[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &QuitSignals::drain);
    g_owner = ::getpid();
    g_writeEnd = pipe_[1];

    struct sigaction action = {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    // System calls interrupted by these signals resume instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size(kSignals); ++i) {
        // A signal already ignored keeps installed_ false, so the destructor leaves it alone.
        if (::sigaction(kSignals[i], nullptr, &previous_[i]) != 0 || previous_[i].sa_handler == SIG_IGN)
            continue;
        installed_[i] = ::sigaction(kSignals[i], &action, nullptr) == 0;
    }
}

QuitSignals::~QuitSignals()
{
    if (pipe_[0] < 0)
        return;
    for (size_t i = 0; i < std::size(kSignals); ++i)
        if (installed_[i])
            ::sigaction(kSignals[i], &previous_[i], nullptr);
    g_writeEnd = -1;
    delete notifier_;
    ::close(pipe_[0]);
    ::close(pipe_[1]);
}

void QuitSignals::drain()
{
    unsigned char bytes[64];
    ssize_t n;
    // The read end is nonblocking, so the loop empties the pipe and stops when nothing is left.
    while ((n = ::read(pipe_[0], bytes, sizeof bytes)) > 0) {
        for (ssize_t i = 0; i < n; ++i)
            emit received(bytes[i]);
    }
}

} // namespace zd
