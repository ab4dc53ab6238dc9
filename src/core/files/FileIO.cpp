/*
 * Builds the "File" domain errors and reads whole files through POSIX calls, so each failure
 * carries its errno. readWholeFile sizes a buffer from fstat, fills it, then keeps reading in 64
 * KiB chunks until read returns 0.
 */
#include "core/files/FileIO.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zd {

// Returns the error rather than throwing it, so callers write throw fileError(...) and the
// compiler sees that the path ends there.
Error fileError(const QString &what, const QString &path, int err)
{
    return Error(QStringLiteral("File"), err,
                 what + QStringLiteral(" ") + path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(err)));
}

QByteArray readWholeFile(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw fileError(QStringLiteral("cannot open"), path, errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        throw fileError(QStringLiteral("cannot read"), path, err);
    }
    // Retries on EINTR. Any other failure closes the descriptor before throwing, because the throw
    // leaves the function and nothing else would close it.
    auto readSome = [&](char *target, size_t want) -> ssize_t {
        for (;;) {
            const ssize_t n = ::read(fd, target, want);
            if (n >= 0)
                return n;
            if (errno != EINTR) {
                const int err = errno;
                ::close(fd);
                throw fileError(QStringLiteral("cannot read"), path, err);
            }
        }
    };
    // A size of 0 or below starts with an empty buffer, so every byte comes from the chunk loop.
    QByteArray bytes(st.st_size > 0 ? qsizetype(st.st_size) : 0, Qt::Uninitialized);
    qsizetype got = 0;
    while (got < bytes.size()) {
        const ssize_t n = readSome(bytes.data() + got, size_t(bytes.size() - got));
        if (n == 0)
            break;
        got += n;
    }
    // Drops the unfilled tail when the file shrank and read hit the end early. For example, a stat
    // size of 100 with 60 bytes read leaves 60.
    bytes.truncate(got);
    // A file that grew while it was read (or reports no size) is read on to its end.
    char chunk[65536];
    while (const ssize_t n = readSome(chunk, sizeof chunk))
        bytes.append(chunk, n);
    ::close(fd);
    return bytes;
}

} // namespace zd
