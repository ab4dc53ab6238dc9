/*
 * Every call opens a fresh QSettings on path_ in INI format under one process-wide mutex, so each
 * read sees the file's current contents and threads never write at once. set() prepares the file
 * with mode 0600 before writing and syncs at once. remove() leaves a missing file alone. The typed
 * readers build on value() and coerce texts, booleans and numbers.
 */
#include "core/UserDefaults.h"

#include "core/Paths.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>

namespace zd {

namespace {
// A function-local static, shared by every instance whatever its path.
std::mutex &settingsMutex()
{
    static std::mutex m;
    return m;
}

// The file is created 0600 before QSettings first writes it; QSettings' atomic save keeps the
// mode of the file it replaces, so the settings never become readable by others.
void prepareFile(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    QDir().mkpath(QFileInfo(path).absolutePath());
    // O_CREAT without O_TRUNC keeps existing contents; the chmod after it also narrows a file that
    // already existed with a wider mode.
    int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
    ::chmod(native.constData(), 0600);
}
} // namespace

UserDefaults::UserDefaults(QString filePath) : path_(std::move(filePath)) {}

UserDefaults UserDefaults::standard()
{
    return UserDefaults(Paths::settingsFile());
}

bool UserDefaults::contains(const QString &key) const
{
    std::lock_guard lock(settingsMutex());
    QSettings s(path_, QSettings::IniFormat);
    return s.contains(key);
}

std::optional<QVariant> UserDefaults::value(const QString &key) const
{
    std::lock_guard lock(settingsMutex());
    QSettings s(path_, QSettings::IniFormat);
    if (!s.contains(key))
        return std::nullopt;
    return s.value(key);
}

std::optional<QString> UserDefaults::string(const QString &key) const
{
    auto v = value(key);
    if (!v)
        return std::nullopt;
    if (v->typeId() == QMetaType::QStringList) {
        // QSettings' INI form reads "a, b" back as a list; settings here are plain texts.
        return v->toStringList().join(QStringLiteral(", "));
    }
    return v->toString();
}

bool UserDefaults::boolean(const QString &key, bool fallback) const
{
    auto v = value(key);
    if (!v)
        return fallback;
    if (v->typeId() == QMetaType::Bool)
        return v->toBool();
    const QString text = v->toString().trimmed().toLower();
    if (text == QLatin1String("true") || text == QLatin1String("yes"))
        return true;
    bool ok = false;
    const double number = text.toDouble(&ok);
    return ok && number != 0.0;
}

std::optional<qint64> UserDefaults::integer(const QString &key) const
{
    auto v = value(key);
    if (!v)
        return std::nullopt;
    // A boolean counts as 1 or 0; " 42 " parses after trimming, while "4.2" gives nothing.
    if (v->typeId() == QMetaType::Bool)
        return v->toBool() ? 1 : 0;
    bool ok = false;
    const qint64 n = v->toString().trimmed().toLongLong(&ok);
    if (ok)
        return n;
    return std::nullopt;
}

void UserDefaults::set(const QString &key, const QVariant &value)
{
    std::lock_guard lock(settingsMutex());
    prepareFile(path_);
    QSettings s(path_, QSettings::IniFormat);
    s.setValue(key, value);
    s.sync();
}

void UserDefaults::remove(const QString &key)
{
    std::lock_guard lock(settingsMutex());
    // A missing file holds no keys, so there is nothing to remove or sync.
    if (!QFileInfo::exists(path_))
        return;
    QSettings s(path_, QSettings::IniFormat);
    s.remove(key);
    s.sync();
}

} // namespace zd
