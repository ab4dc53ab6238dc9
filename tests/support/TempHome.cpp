#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace zd::test {

namespace {
const char *const kVariables[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                                  "XDG_STATE_HOME", "XDG_RUNTIME_DIR"};
}

ScopedTempHome::ScopedTempHome() : dir_(QDir::tempPath() + QStringLiteral("/zd-home-XXXXXX"))
{
    if (!dir_.isValid())
        ADD_FAILURE() << "cannot create a temporary home";
    path_ = QFileInfo(dir_.path()).canonicalFilePath();
    for (const char *name : kVariables) {
        saved_[name] = qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name)) : std::nullopt;
    }
    qputenv("HOME", QFile::encodeName(path_));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(path_ + QStringLiteral("/.config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(path_ + QStringLiteral("/.local/share")));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(path_ + QStringLiteral("/.cache")));
    qputenv("XDG_STATE_HOME", QFile::encodeName(path_ + QStringLiteral("/.local/state")));
    const QString runtime = path_ + QStringLiteral("/.runtime");
    QDir().mkpath(runtime);
    ::chmod(QFile::encodeName(runtime).constData(), 0700);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
}

ScopedTempHome::~ScopedTempHome()
{
    for (const auto &[name, value] : saved_) {
        if (value)
            qputenv(name.constData(), *value);
        else
            qunsetenv(name.constData());
    }
}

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
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

} // namespace zd::test
