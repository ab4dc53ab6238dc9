/*
 * Computes each location fresh from QDir::homePath(). installDir and settingsFile also consult the
 * user setting and XDG_CONFIG_HOME. ensureDir creates folders; requireDir turns its failure into a
 * thrown file error carrying the errno of the step that failed.
 */
#include "core/Paths.h"

#include "core/UserDefaults.h"
#include "core/files/AtomicFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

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
    // Any stored text wins, the empty text included; only an absent key falls back to the default.
    if (auto configured = UserDefaults::standard().string(QStringLiteral("setup_install_dir")))
        return *configured;
    return home() + QStringLiteral("/projects/zadodeduv");
}

QStringList Paths::resourceDirs()
{
    const QString exeDir = QCoreApplication::applicationDirPath();
    return {exeDir + QStringLiteral("/resources"), QDir::cleanPath(exeDir + QStringLiteral("/../share/zadodeduv"))};
}

QString Paths::findResource(const QString &name, const QStringList &dirs)
{
    for (const QString &dir : dirs) {
        const QString candidate = dir + QLatin1Char('/') + name;
        if (QFileInfo::exists(candidate))
            return candidate;
    }
    return QString();
}

QString Paths::settingsFile()
{
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative value is ignored like an unset one: "cfg" gives
    // ~/.config/Zadodeduv/Zadodeduv.conf.
    if (config.isEmpty() || !QDir::isAbsolutePath(config))
        config = home() + QStringLiteral("/.config");
    return config + QStringLiteral("/Zadodeduv/Zadodeduv.conf");
}

bool Paths::ensureDir(const QString &path, std::optional<unsigned> mode)
{
    if (!QDir().mkpath(path))
        return false;
    // chmod also runs on a folder that already existed and touches only the last component, so
    // created parents keep mkpath's mode.
    if (mode)
        return ::chmod(QFile::encodeName(path).constData(), *mode) == 0;
    return true;
}

void Paths::requireDir(const QString &path, std::optional<unsigned> mode)
{
    // errno is cleared first, so a failure that sets none is reported as EIO rather than a stale
    // value.
    errno = 0;
    if (!ensureDir(path, mode))
        throwFileError(QStringLiteral("cannot create the folder"), path, errno != 0 ? errno : EIO);
}

} // namespace zd
