/*
 * Maps a regular file read-only for the object's lifetime. The descriptor is closed right after
 * mmap because the mapping stays valid without it. An empty file is never mapped and leaves data_
 * null with size_ 0, which the destructor and data() both check.
 */
#include "core/files/MappedFile.h"

#include "core/files/AtomicFile.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zd {

MappedFile::MappedFile(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throwFileError(QStringLiteral("cannot open"), path, errno);
    struct stat info {};
    // Every failure is held in error so that the descriptor is closed exactly once before the
    // throw. A folder gives EISDIR and any other non-regular file gives EINVAL.
    int error = 0;
    if (::fstat(fd, &info) != 0)
        error = errno;
    else if (S_ISDIR(info.st_mode))
        error = EISDIR;
    else if (!S_ISREG(info.st_mode))
        error = EINVAL;
    else if (info.st_size > 0) {
        void *mapped = ::mmap(nullptr, size_t(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        if (mapped == MAP_FAILED) {
            error = errno;
        } else {
            data_ = mapped;
            size_ = size_t(info.st_size);
        }
    }
    ::close(fd);
    if (error != 0)
        throwFileError(QStringLiteral("cannot read"), path, error);
}

MappedFile::~MappedFile()
{
    if (data_)
        ::munmap(data_, size_);
}

const unsigned char *MappedFile::data() const
{
    // Gives an empty file a non-null pointer, to a single static zero byte, while size() stays 0.
    static const unsigned char empty = 0;
    return data_ ? static_cast<const unsigned char *>(data_) : &empty;
}

} // namespace zd
