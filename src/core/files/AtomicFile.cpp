#include "core/files/AtomicFile.h"

#include "core/Error.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zd {

void throwFileError(const QString &what, const QString &path, int err)
{
    throw Error(QStringLiteral("File"), err,
                what + QStringLiteral(" ") + path + QStringLiteral(": ")
                    + QString::fromLocal8Bit(std::strerror(err)));
}

bool writeAll(int fd, QByteArrayView bytes)
{
    const char *data = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        left -= n;
    }
    return true;
}

void writeFileAtomically(const QString &path, const QByteArray &bytes, unsigned mode)
{
    const QFileInfo info(path);
    const QByteArray finalPath = QFile::encodeName(info.absoluteFilePath());
    QByteArray tmpl = QFile::encodeName(info.absolutePath() + QStringLiteral("/.")
                                        + info.fileName() + QStringLiteral(".XXXXXX"));

    // mkstemp creates the file 0600; it is narrowed or widened to `mode` before any byte lands.
    const int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd < 0)
        throwFileError(QStringLiteral("cannot create a temporary file for"), path, errno);

    auto abandon = [&](const QString &what) {
        const int err = errno;
        ::close(fd);
        ::unlink(tmpl.constData());
        throwFileError(what, path, err);
    };

    if (::fchmod(fd, mode) != 0)
        abandon(QStringLiteral("cannot set the mode of"));

    if (!writeAll(fd, bytes))
        abandon(QStringLiteral("cannot write"));
    if (::fsync(fd) != 0)
        abandon(QStringLiteral("cannot flush"));
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(tmpl.constData());
        throwFileError(QStringLiteral("cannot close"), path, err);
    }
    if (::rename(tmpl.constData(), finalPath.constData()) != 0) {
        const int err = errno;
        ::unlink(tmpl.constData());
        throwFileError(QStringLiteral("cannot replace"), path, err);
    }
    // Make the rename itself durable.
    const QByteArray dir = QFile::encodeName(info.absolutePath());
    const int dirFd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
}

} // namespace zd
