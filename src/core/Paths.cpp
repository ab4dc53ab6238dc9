#include "core/Paths.h"

#include "core/UserDefaults.h"
#include "core/files/AtomicFile.h"

#include <QDir>

#include <cerrno>
#include <sys/stat.h>

namespace zd {

QString Paths::home()
{
    return QDir::homePath();
}

QString Paths::appDataDir()
{
    return home() + QStringLiteral("/Library/Application Support/Zadodeduv");
}

QString Paths::appDataFile(const QString &name)
{
    return appDataDir() + QLatin1Char('/') + name;
}

QString Paths::databaseFile()
{
    return appDataFile(QStringLiteral("zadodeduv.sqlite"));
}

QString Paths::dotZadodeduvDir()
{
    return home() + QStringLiteral("/.zadodeduv");
}

QString Paths::inChromeDir()
{
    return home() + QStringLiteral("/.zadodeduv-in-chrome");
}

QString Paths::downloadsDir()
{
    return home() + QStringLiteral("/Downloads/Zadodeduv");
}

QString Paths::installDir()
{
    if (auto configured = UserDefaults::standard().string(QStringLiteral("setup_install_dir")))
        return *configured;
    return home() + QStringLiteral("/projects/zadodeduv");
}

QString Paths::settingsFile()
{
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty() || !QDir::isAbsolutePath(config))
        config = home() + QStringLiteral("/.config");
    return config + QStringLiteral("/Zadodeduv/Zadodeduv.conf");
}

bool Paths::ensureDir(const QString &path, std::optional<unsigned> mode)
{
    if (!QDir().mkpath(path))
        return false;
    if (mode)
        return ::chmod(QFile::encodeName(path).constData(), *mode) == 0;
    return true;
}

void Paths::requireDir(const QString &path, std::optional<unsigned> mode)
{
    errno = 0;
    if (!ensureDir(path, mode))
        throwFileError(QStringLiteral("cannot create the folder"), path, errno != 0 ? errno : EIO);
}

} // namespace zd
