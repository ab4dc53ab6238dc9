#include "core/files/AtomicFile.h"

#include "core/Error.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zd {

void throwFileError(const QString &what, const QString &path, int err)
{
    throw Error(QStringLiteral("File"), err,
                what + QStringLiteral(" ") + path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(err)));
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

std::optional<QString> setFileAside(const QString &path, const QString &word)
{
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    const QString base = path + QLatin1Char('.') + word + QLatin1Char('-') + stamp;
    QString target = base;
    for (int n = 2; QFileInfo::exists(target) || QFileInfo(target).isSymLink(); ++n)
        target = base + QLatin1Char('-') + QString::number(n);
    const QByteArray to = QFile::encodeName(target);
    if (std::rename(QFile::encodeName(path).constData(), to.constData()) != 0)
        return std::nullopt;
    if (QFileInfo(target).isFile())
        ::chmod(to.constData(), 0600);
    return target;
}

QByteArray readWholeFile(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throwFileError(QStringLiteral("cannot open"), path, errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        throwFileError(QStringLiteral("cannot read"), path, err);
    }
    auto readSome = [&](char *target, size_t want) -> ssize_t {
        for (;;) {
            const ssize_t n = ::read(fd, target, want);
            if (n >= 0)
                return n;
            if (errno != EINTR) {
                const int err = errno;
                ::close(fd);
                throwFileError(QStringLiteral("cannot read"), path, err);
            }
        }
    };
    QByteArray bytes(st.st_size > 0 ? qsizetype(st.st_size) : 0, Qt::Uninitialized);
    qsizetype got = 0;
    while (got < bytes.size()) {
        const ssize_t n = readSome(bytes.data() + got, size_t(bytes.size() - got));
        if (n == 0)
            break;
        got += n;
    }
    bytes.truncate(got);
    // A file that grew while it was read (or reports no size) is read on to its end.
    char chunk[65536];
    while (const ssize_t n = readSome(chunk, sizeof chunk))
        bytes.append(chunk, n);
    ::close(fd);
    return bytes;
}

namespace {

const QByteArray kTemporaryMark = QByteArrayLiteral(".zdtmp.");
constexpr int kRandomLength = 6;

// ".<name>.zdtmp.": the start of every temporary file name of the target `name`.
QByteArray temporaryPrefix(const QByteArray &name)
{
    return '.' + name + kTemporaryMark;
}

bool isRandomCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Whether `name` is one a writer gives its temporary file, whatever its target:
// ".<target>.zdtmp.<6 letters or digits>".
bool isTemporaryName(QByteArrayView name)
{
    const qsizetype markAt = name.size() - kRandomLength - kTemporaryMark.size();
    if (markAt < 2 || name.front() != '.' || name.sliced(markAt, kTemporaryMark.size()) != kTemporaryMark)
        return false;
    const QByteArrayView random = name.last(kRandomLength);
    return std::all_of(random.begin(), random.end(), isRandomCharacter);
}

// Removes the temporary files in the folder that killed writers left behind, those of every
// target (a dated file such as a daily export is never written again under its name, so only a
// sweep of all of them clears its leftovers): regular files of this user that nobody has written
// to for kStaleTemporaryAge. A younger one may be another writer's at work and stays. Failures
// are ignored; the write goes on.
void removeStaleTemporaries(const QByteArray &folder)
{
    DIR *dir = ::opendir(folder.constData());
    if (!dir)
        return;
    const std::time_t now = std::time(nullptr);
    while (const dirent *entry = ::readdir(dir)) {
        if (!isTemporaryName(QByteArrayView(entry->d_name)))
            continue;
        struct stat info {};
        if (::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode) ||
            info.st_uid != ::geteuid())
            continue;
        if (now - info.st_mtime >= kStaleTemporaryAge.count())
            ::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
    ::closedir(dir);
}

} // namespace

void writeFileAtomically(const QString &path, const QByteArray &bytes, unsigned mode)
{
    AtomicFileWriter writer(path, mode);
    writer.write(bytes);
    writer.commit();
}

AtomicFileWriter::AtomicFileWriter(const QString &path, unsigned mode) : path_(path)
{
    const QFileInfo info(path);
    const QByteArray folder = QFile::encodeName(info.absolutePath());
    const QByteArray name = QFile::encodeName(info.fileName());
    removeStaleTemporaries(folder);
    tempPath_ = folder + '/' + temporaryPrefix(name) + QByteArray(kRandomLength, 'X');
    // mkstemp creates the file 0600; it is narrowed or widened to `mode` before any byte lands.
    fd_ = ::mkostemp(tempPath_.data(), O_CLOEXEC);
    if (fd_ < 0)
        throwFileError(QStringLiteral("cannot create a temporary file for"), path, errno);
    if (::fchmod(fd_, mode) != 0)
        abandon(QStringLiteral("cannot set the mode of"), errno);
}

AtomicFileWriter::~AtomicFileWriter()
{
    if (fd_ >= 0) {
        ::close(fd_);
        ::unlink(tempPath_.constData());
    }
}

void AtomicFileWriter::abandon(const QString &what, int err)
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    ::unlink(tempPath_.constData());
    throwFileError(what, path_, err);
}

void AtomicFileWriter::write(QByteArrayView bytes)
{
    if (fd_ < 0)
        throwFileError(QStringLiteral("cannot write"), path_, EBADF);
    if (!writeAll(fd_, bytes))
        abandon(QStringLiteral("cannot write"), errno);
    position_ += bytes.size();
}

void AtomicFileWriter::writeAt(qint64 offset, QByteArrayView bytes)
{
    if (fd_ < 0)
        throwFileError(QStringLiteral("cannot write"), path_, EBADF);
    if (offset < 0 || offset + bytes.size() > position_)
        throwFileError(QStringLiteral("cannot write"), path_, EINVAL);
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(fd_, bytes.data() + done, size_t(bytes.size() - done), off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            abandon(QStringLiteral("cannot write"), n < 0 ? errno : EIO);
        done += n;
    }
}

void AtomicFileWriter::commit()
{
    if (fd_ < 0)
        throwFileError(QStringLiteral("cannot write"), path_, EBADF);
    if (::fsync(fd_) != 0)
        abandon(QStringLiteral("cannot flush"), errno);
    const int closeResult = ::close(fd_);
    fd_ = -1;
    if (closeResult != 0) {
        const int err = errno;
        ::unlink(tempPath_.constData());
        throwFileError(QStringLiteral("cannot close"), path_, err);
    }
    const QFileInfo info(path_);
    if (::rename(tempPath_.constData(), QFile::encodeName(info.absoluteFilePath()).constData()) != 0) {
        const int err = errno;
        ::unlink(tempPath_.constData());
        throwFileError(QStringLiteral("cannot replace"), path_, err);
    }
    // Make the rename itself durable.
    const int dirFd = ::open(QFile::encodeName(info.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
}

} // namespace zd
