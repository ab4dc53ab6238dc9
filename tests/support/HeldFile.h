#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zd::test {

// A file whose reader waits until the test lets it have its bytes, as the reader of a file of
// hundreds of megabytes waits on the disk: a named pipe at the path, held open by the test. A
// reader (in this process or another) opens it at once and gets the bytes and the end of the
// file only with feed().
class HeldFile {
public:
    explicit HeldFile(const QString &path) : path_(path)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        const QByteArray native = QFile::encodeName(path);
        EXPECT_EQ(::mkfifo(native.constData(), 0600), 0) << path.toStdString();
        // Read and write: this open does not wait for a reader, nor does the reader's for us.
        fd_ = ::open(native.constData(), O_RDWR | O_CLOEXEC);
        EXPECT_GE(fd_, 0);
        // Watched from here on: the next open is the reader's.
        opens_ = ::inotify_init1(IN_CLOEXEC);
        EXPECT_GE(::inotify_add_watch(opens_, native.constData(), IN_OPEN), 0);
    }
    ~HeldFile()
    {
        release();
        if (opens_ >= 0)
            ::close(opens_);
    }
    HeldFile(const HeldFile &) = delete;
    HeldFile &operator=(const HeldFile &) = delete;

    // Waits until the reader has opened the file (closed before that, it would wait for a
    // writer for ever), writes the bytes and ends the file (a pipe fuller than its buffer waits
    // for the reader).
    void feed(const QByteArray &bytes)
    {
        pollfd opened{opens_, POLLIN, 0};
        ASSERT_EQ(::poll(&opened, 1, 30000), 1) << "nobody opened " << path_.toStdString();
        for (qsizetype done = 0; done < bytes.size();) {
            const ssize_t n = ::write(fd_, bytes.constData() + done, size_t(bytes.size() - done));
            ASSERT_GT(n, 0);
            done += n;
        }
        release();
    }

    // Whether the path is still the pipe (nothing has replaced it with a file of its own).
    bool isStillHeld() const
    {
        struct stat info {};
        return ::lstat(QFile::encodeName(path_).constData(), &info) == 0 && S_ISFIFO(info.st_mode);
    }

private:
    void release()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

    QString path_;
    int fd_ = -1;
    int opens_ = -1;
};

} // namespace zd::test
