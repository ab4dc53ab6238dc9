#pragma once

// Peak resident memory of a piece of work, for benchmarks that print how memory grows.

#include <QByteArray>
#include <QFile>

namespace zd::bench {

inline qint64 procStatusKiB(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

// How far the peak resident memory rose above the memory in use while `fn` ran, in MiB (the
// kernel's peak is reset first).
template <typename Fn> double peakGrowthMiB(Fn fn)
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
    clear.close();
    const qint64 before = procStatusKiB("VmRSS:");
    fn();
    return double(procStatusKiB("VmHWM:") - before) / 1024.0;
}

} // namespace zd::bench
