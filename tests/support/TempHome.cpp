/*
 * Gives each test its own home: a temporary directory whose canonical path becomes HOME and the
 * XDG roots, each variable held by a ScopedEnv for the object's life. It also holds small file
 * helpers that report failures through gtest.
 */
#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace zd::test {

ScopedTempHome::ScopedTempHome() : dir_(QDir::tempPath() + QStringLiteral("/zd-home-XXXXXX"))
{
    if (!dir_.isValid())
        ADD_FAILURE() << "cannot create a temporary home";
    // The canonical path resolves symbolic links, so HOME holds the real location.
    path_ = QFileInfo(dir_.path()).canonicalFilePath();
    const QString runtime = path_ + QStringLiteral("/.runtime");
    // Mode 0700 keeps the runtime folder private to the user, as XDG_RUNTIME_DIR requires.
    QDir().mkpath(runtime);
    ::chmod(QFile::encodeName(runtime).constData(), 0700);
    const std::pair<const char *, QString> variables[] = {
        {"HOME", path_},
        {"XDG_CONFIG_HOME", path_ + QStringLiteral("/.config")},
        {"XDG_DATA_HOME", path_ + QStringLiteral("/.local/share")},
        {"XDG_CACHE_HOME", path_ + QStringLiteral("/.cache")},
        {"XDG_STATE_HOME", path_ + QStringLiteral("/.local/state")},
        {"XDG_RUNTIME_DIR", runtime},
    };
    // A deque keeps each non-copyable ScopedEnv in place as more are added.
    for (const auto &[name, value] : variables)
        variables_.emplace_back(name, QFile::encodeName(value));
}

ScopedTempHome::~ScopedTempHome() = default;

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

unsigned fileMode(const QString &path)
{
    struct stat st {};
    // A failed stat answers 0. The mask keeps the permission, setuid, setgid and sticky bits and
    // drops the file type, so 0100600 gives 0600.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

} // namespace zd::test
