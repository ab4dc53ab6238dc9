#pragma once

#include "agent/ConversationStore.h"
#include "support/HeldGate.h"
#include "support/ScopedEnv.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zd::test {

// The conversations file at `path` while its read takes long, as the read of a file of
// hundreds of megabytes or on a hung mount does: a read of the conversation store (in this
// process, or in a program started meanwhile with the environment) waits at a gate until the
// test lets it go with feed(), which first puts the bytes at the path as a regular file. Until
// then nothing is at the path, so a save that went ahead of the read shows.
class HeldFile {
public:
    explicit HeldFile(const QString &path)
        : path_(path), gate_(QFile::encodeName(QDir::homePath() + QStringLiteral("/held-read.gate"))),
          variable_(kHeldGateVariable, gate_)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        EXPECT_EQ(::mkfifo(gate_.constData(), 0600), 0) << gate_.constData();
        // Read and write: this open does not wait for a reader, nor does the reader's for us.
        fd_ = ::open(gate_.constData(), O_RDWR | O_CLOEXEC);
        EXPECT_GE(fd_, 0);
        // Watched from here on: the next open is the reader's.
        opens_ = ::inotify_init1(IN_CLOEXEC);
        EXPECT_GE(::inotify_add_watch(opens_, gate_.constData(), IN_OPEN), 0);
        ConversationStore::setReadGateForTesting([gate = gate_] { waitAtHeldGate(gate); });
    }
    ~HeldFile()
    {
        release();
        ConversationStore::setReadGateForTesting({});
        ::unlink(gate_.constData());
        if (opens_ >= 0)
            ::close(opens_);
    }
    HeldFile(const HeldFile &) = delete;
    HeldFile &operator=(const HeldFile &) = delete;

    // Waits until the reader stands at the gate, puts the bytes at the path and lets it go.
    void feed(const QByteArray &bytes)
    {
        pollfd opened{opens_, POLLIN, 0};
        ASSERT_EQ(::poll(&opened, 1, 30000), 1) << "nobody read " << path_.toStdString();
        QFile file(path_);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(bytes), bytes.size());
        file.close();
        fed_ = bytes;
        release();
    }

    // Whether nothing has been saved at the path: it holds nothing, or what feed() put there.
    bool isStillHeld() const
    {
        QFile file(path_);
        if (!fed_)
            return !file.exists();
        return file.open(QIODevice::ReadOnly) && file.readAll() == *fed_;
    }

private:
    void release()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

    QString path_;
    QByteArray gate_;
    ScopedEnv variable_;
    std::optional<QByteArray> fed_;
    int fd_ = -1;
    int opens_ = -1;
};

} // namespace zd::test
