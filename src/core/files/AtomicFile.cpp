#include "core/files/AtomicFile.h"

#include "core/Error.h"
#include "core/files/UniqueFd.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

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
    // Only a file itself: chmod would follow a link to whatever it names.
    struct stat kept {};
    if (::lstat(to.constData(), &kept) == 0 && S_ISREG(kept.st_mode))
        ::chmod(to.constData(), 0600);
    return target;
}

QByteArray readRegularFile(const QString &path, qint64 maxBytes)
{
    const QByteArray native = QFile::encodeName(path);
    UniqueFd fd(::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd) {
        const int err = errno;
        struct stat link {};
        if (err == ELOOP && ::lstat(native.constData(), &link) == 0 && S_ISLNK(link.st_mode))
            throw Error(QStringLiteral("File"), ELOOP,
                        QStringLiteral("cannot read ") + path + QStringLiteral(": a link, not a regular file"));
        throwFileError(QStringLiteral("cannot open"), path, err);
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        throwFileError(QStringLiteral("cannot read"), path, errno);
    if (!S_ISREG(st.st_mode))
        throw Error(QStringLiteral("File"), EINVAL,
                    QStringLiteral("cannot read ") + path + QStringLiteral(": not a regular file"));
    const auto tooLarge = [&] {
        return Error(QStringLiteral("File"), EFBIG,
                     QStringLiteral("cannot read ") + path + QStringLiteral(": larger than ") +
                         QString::number(maxBytes >> 20) + QStringLiteral(" MB"));
    };
    if (st.st_size > maxBytes)
        throw tooLarge();
    QByteArray bytes = readWholeFile(fd.get(), path, maxBytes);
    if (bytes.size() > maxBytes)
        throw tooLarge();
    return bytes;
}

QByteArray readWholeFile(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throwFileError(QStringLiteral("cannot open"), path, errno);
    try {
        QByteArray bytes = readWholeFile(fd, path);
        ::close(fd);
        return bytes;
    } catch (...) {
        ::close(fd);
        throw;
    }
}

QByteArray readWholeFile(int fd, const QString &shownPath, qint64 maxBytes)
{
    const qint64 most = maxBytes < 0 ? std::numeric_limits<qint64>::max() : maxBytes + 1;
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        throwFileError(QStringLiteral("cannot read"), shownPath, errno);
    auto readSome = [&](char *target, size_t want) -> ssize_t {
        for (;;) {
            const ssize_t n = ::read(fd, target, want);
            if (n >= 0)
                return n;
            if (errno != EINTR)
                throwFileError(QStringLiteral("cannot read"), shownPath, errno);
        }
    };
    QByteArray bytes(qsizetype(std::clamp<qint64>(st.st_size, 0, most)), Qt::Uninitialized);
    qsizetype got = 0;
    while (got < bytes.size()) {
        const ssize_t n = readSome(bytes.data() + got, size_t(bytes.size() - got));
        if (n == 0)
            break;
        got += n;
    }
    bytes.truncate(got);
    // A file that grew while it was read (or reports no size) is read on to its end, or to the
    // bound.
    char chunk[65536];
    while (bytes.size() < most) {
        const ssize_t n = readSome(chunk, size_t(std::min<qint64>(qint64(sizeof chunk), most - bytes.size())));
        if (n == 0)
            break;
        bytes.append(chunk, n);
    }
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

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}
bool isCapital(char c)
{
    return c >= 'A' && c <= 'Z';
}
bool isSmall(char c)
{
    return c >= 'a' && c <= 'z';
}

// Whether a suffix is one the writer makes: letters and digits only, at least one digit, one
// capital and one small letter.
bool isWriterSuffix(QByteArrayView suffix)
{
    if (suffix.size() != kRandomLength)
        return false;
    bool digit = false, capital = false, small = false;
    for (const char c : suffix) {
        digit |= isDigit(c);
        capital |= isCapital(c);
        small |= isSmall(c);
        if (!isDigit(c) && !isCapital(c) && !isSmall(c))
            return false;
    }
    return digit && capital && small;
}

// Whether `name` is one a writer gives its temporary file, whatever its target:
// ".<target>.zdtmp.<suffix>", the suffix as isWriterSuffix() has it.
bool isTemporaryName(QByteArrayView name)
{
    const qsizetype markAt = name.size() - kRandomLength - kTemporaryMark.size();
    if (markAt < 2 || name.front() != '.' || name.sliced(markAt, kTemporaryMark.size()) != kTemporaryMark)
        return false;
    return isWriterSuffix(name.last(kRandomLength));
}

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Removes the temporary files in the folder open at `folderFd` that killed writers left behind,
// those of every target (a dated file such as a daily export is never written again under its
// name, so only a sweep of all of them clears its leftovers): regular files of this user, named
// exactly as a writer names them, that nobody has written to for kStaleTemporaryAge and whose
// lock nobody holds. A younger one may be another writer's at work; a locked one is (a long
// streaming write, or a writer whose file was given an old time). Each candidate is opened
// without blocking and locked before it is unlinked, and unlinked only while the name still
// leads to the file that was locked. Everything goes through the descriptor, so the sweep looks
// at the very folder the write lands in. Failures are ignored (the file stays); the write goes
// on.
void removeStaleTemporaries(int folderFd)
{
    const int listFd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0)
        return;
    DIR *dir = ::fdopendir(listFd);
    if (!dir) {
        ::close(listFd);
        return;
    }
    const std::time_t now = std::time(nullptr);
    const auto stale = [&](const struct stat &info) {
        return S_ISREG(info.st_mode) && info.st_uid == ::geteuid() && now - info.st_mtime >= kStaleTemporaryAge.count();
    };
    while (const dirent *entry = ::readdir(dir)) {
        if (!isTemporaryName(QByteArrayView(entry->d_name)))
            continue;
        struct stat info {};
        if (::fstatat(folderFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !stale(info))
            continue;
        const UniqueFd file(
            ::openat(folderFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat opened {};
        if (!file || ::fstat(file.get(), &opened) != 0 || !sameFile(info, opened) || !stale(opened))
            continue;
        // A writer at work holds the lock; a file system without locks keeps its files too.
        if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0)
            continue;
        struct stat named {};
        if (::fstatat(folderFd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(named, opened))
            ::unlinkat(folderFd, entry->d_name, 0);
    }
    ::closedir(dir);
}

QByteArray randomSuffix()
{
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray suffix(kRandomLength, Qt::Uninitialized);
    do {
        for (char &c : suffix)
            c = kLetters[QRandomGenerator::system()->bounded(int(sizeof kLetters - 1))];
    } while (!isWriterSuffix(suffix));
    return suffix;
}

} // namespace

void writeFileAtomically(const QString &path, const QByteArray &bytes, unsigned mode, TemporarySweep sweep)
{
    AtomicFileWriter writer(path, mode, sweep);
    writer.write(bytes);
    writer.commit();
}

void writeFileAtomicallyAt(int folderFd, const QByteArray &name, const QString &shownPath, const QByteArray &bytes,
                           unsigned mode)
{
    AtomicFileWriter writer(folderFd, name, shownPath, mode);
    writer.write(bytes);
    writer.commit();
}

AtomicFileWriter::AtomicFileWriter(const QString &path, unsigned mode, TemporarySweep sweep) : path_(path)
{
    const QFileInfo info(path);
    folderFd_ = ::open(QFile::encodeName(info.absolutePath()).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folderFd_ < 0)
        throwFileError(QStringLiteral("cannot create a temporary file for"), path, errno);
    name_ = QFile::encodeName(info.fileName());
    start(mode, sweep);
}

AtomicFileWriter::AtomicFileWriter(int folderFd, const QByteArray &name, const QString &shownPath, unsigned mode)
    : path_(shownPath), name_(name)
{
    folderFd_ = ::fcntl(folderFd, F_DUPFD_CLOEXEC, 0);
    if (folderFd_ < 0)
        throwFileError(QStringLiteral("cannot create a temporary file for"), shownPath, errno);
    start(mode, TemporarySweep::Off);
}

void AtomicFileWriter::start(unsigned mode, TemporarySweep sweep)
{
    if (sweep == TemporarySweep::OwnFolder)
        removeStaleTemporaries(folderFd_);
    // Created 0600 and narrowed or widened to `mode` before any byte lands.
    for (int attempt = 0;; ++attempt) {
        tempName_ = temporaryPrefix(name_) + randomSuffix();
        fd_ = ::openat(folderFd_, tempName_.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd_ >= 0)
            break;
        if (errno != EEXIST || attempt >= 100) {
            const int err = errno;
            ::close(std::exchange(folderFd_, -1));
            throwFileError(QStringLiteral("cannot create a temporary file for"), path_, err);
        }
    }
    // Held until the file is renamed or removed: a sweep never takes a file a writer is still
    // at work on, however old its time. The file is new and nobody else's, so the lock is free;
    // a file system without locks goes without (and its sweeps remove nothing).
    ::flock(fd_, LOCK_EX | LOCK_NB);
    if (::fchmod(fd_, mode) != 0) {
        // Thrown from a constructor: no destructor closes the folder.
        const int err = errno;
        ::close(std::exchange(fd_, -1));
        ::unlinkat(folderFd_, tempName_.constData(), 0);
        ::close(std::exchange(folderFd_, -1));
        throwFileError(QStringLiteral("cannot set the mode of"), path_, err);
    }
}

AtomicFileWriter::~AtomicFileWriter()
{
    if (fd_ >= 0) {
        ::close(fd_);
        ::unlinkat(folderFd_, tempName_.constData(), 0);
    }
    if (folderFd_ >= 0)
        ::close(folderFd_);
}

void AtomicFileWriter::abandon(const QString &what, int err)
{
    if (fd_ >= 0) {
        ::close(fd_);
        ::unlinkat(folderFd_, tempName_.constData(), 0);
    }
    fd_ = -1;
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
    // The lock belongs to the open file, not to the descriptor: a copy keeps it held through the
    // rename, so a sweep cannot take the file between the close and the rename.
    const UniqueFd keepLocked(::fcntl(fd_, F_DUPFD_CLOEXEC, 0));
    const int closeResult = ::close(fd_);
    fd_ = -1;
    if (closeResult != 0) {
        const int err = errno;
        ::unlinkat(folderFd_, tempName_.constData(), 0);
        throwFileError(QStringLiteral("cannot close"), path_, err);
    }
    if (::renameat(folderFd_, tempName_.constData(), folderFd_, name_.constData()) != 0) {
        const int err = errno;
        ::unlinkat(folderFd_, tempName_.constData(), 0);
        throwFileError(QStringLiteral("cannot replace"), path_, err);
    }
    // Make the rename itself durable.
    const int dirFd = ::openat(folderFd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
}

} // namespace zd
