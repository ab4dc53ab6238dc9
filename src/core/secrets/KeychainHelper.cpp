#include "core/secrets/KeychainHelper.h"

#include "core/Error.h"
#include "core/Log.h"
#include "core/Paths.h"
#include "core/files/AtomicFile.h"
#include "core/json/Json.h"
#include "core/text/Text.h"
#include "platform/LegacyKeychain.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>

#include <atomic>
#include <cerrno>
#include <mutex>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace zd {

namespace {

// The serial queue of the secret file: one read-modify-write at a time, process-wide.
std::mutex &ioMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::atomic<LegacyKeychain *> legacyOverride{nullptr};

LegacyKeychain &legacy()
{
    LegacyKeychain *keychain = legacyOverride.load();
    return keychain ? *keychain : LegacyKeychain::system();
}

using SecretMap = QMap<QString, QString>;

enum class FileState { Missing, Read, Damaged };

struct StoreContent {
    FileState state = FileState::Missing;
    SecretMap secrets;
};

StoreContent readStore(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return {};
    QByteArray bytes;
    try {
        bytes = readWholeFile(path);
    } catch (const Error &) {
        return {FileState::Damaged, {}};
    }
    std::optional<SecretMap> secrets = json::parseStringMap(bytes);
    if (!secrets)
        return {FileState::Damaged, {}};
    return {FileState::Read, std::move(*secrets)};
}

// Renames a damaged store out of the way so that the next write cannot destroy what it held.
// Throws the "File" error when it stays in place (nothing is written then).
void setAside(const QString &path)
{
    const std::optional<QString> kept = setFileAside(path, QStringLiteral("corrupt"));
    if (!kept) {
        const int err = errno;
        consoleLine(
            QStringLiteral("KeychainHelper: secrets.json is damaged and could not be set aside; nothing written"));
        throwFileError(QStringLiteral("cannot set aside the damaged secret file"), path, err);
    }
    consoleLine(QStringLiteral("KeychainHelper: secrets.json was damaged; kept it as ") + QFileInfo(*kept).fileName() +
                QStringLiteral(" and started an empty store"));
}

void writeStore(const QString &path, const SecretMap &secrets)
{
    QJsonObject object;
    for (auto it = secrets.begin(); it != secrets.end(); ++it)
        object.insert(it.key(), it.value());
    const QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Indented);
    // The file is 0600 before its first byte lands.
    writeFileAtomically(path, bytes, 0600, TemporarySweep::OwnFolder);
}

// An exclusive advisory lock on "secrets.json.lock" beside the store, held for one
// read-modify-write, so that writers in other processes (the harness beside the program) wait
// instead of writing back what they read before this one's change.
class FileLock {
public:
    explicit FileLock(const QString &path)
    {
        const QByteArray native = QFile::encodeName(path);
        fd_ = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd_ < 0)
            throwFileError(QStringLiteral("cannot open the lock"), path, errno);
        while (::flock(fd_, LOCK_EX) != 0) {
            if (errno != EINTR) {
                const int err = errno;
                ::close(fd_);
                throwFileError(QStringLiteral("cannot lock"), path, err);
            }
        }
    }
    ~FileLock() { ::close(fd_); } // closing releases the lock
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;

private:
    int fd_ = -1;
};

// One read-modify-write of the store under both locks. A damaged file is set aside first.
// Throws the "File" error when the folder, the lock, the setting aside or the write fails;
// the file on disk is then as it was.
template <typename Change> void modifyStore(Change change)
{
    const std::lock_guard lock(ioMutex());
    const QString path = KeychainHelper::storePath();
    Paths::requireDir(QFileInfo(path).absolutePath());
    const FileLock fileLock(path + QStringLiteral(".lock"));
    StoreContent content = readStore(path);
    if (content.state == FileState::Damaged)
        setAside(path);
    change(content.secrets);
    writeStore(path, content.secrets);
}

} // namespace

QString KeychainHelper::storePath()
{
    return Paths::appDataFile(QStringLiteral("secrets.json"));
}

void KeychainHelper::setLegacyKeychain(LegacyKeychain *keychain)
{
    legacyOverride.store(keychain);
}

std::optional<QString> KeychainHelper::load(const QString &key)
{
    {
        const std::lock_guard lock(ioMutex());
        const StoreContent content = readStore(storePath());
        const auto it = content.secrets.constFind(key);
        if (it != content.secrets.cend())
            return *it;
    }
    const std::optional<QString> migrated = legacyKeychainLoad(key);
    if (!migrated)
        return std::nullopt;
    // The keychain item stays until the next save or delete of its key; a copy that cannot be
    // written is tried again at the next load.
    try {
        modifyStore([&](SecretMap &secrets) { secrets.insert(key, *migrated); });
    } catch (const Error &e) {
        consoleLine(QStringLiteral("KeychainHelper: cannot store the item moved from the keychain: ") +
                    e.description());
    }
    return migrated;
}

void KeychainHelper::save(const QString &key, const QString &value)
{
    modifyStore([&](SecretMap &secrets) { secrets.insert(key, value); });
    legacyKeychainDelete(key);
}

void KeychainHelper::remove(const QString &key)
{
    modifyStore([&](SecretMap &secrets) { secrets.remove(key); });
    legacyKeychainDelete(key);
}

std::optional<QString> KeychainHelper::legacyKeychainLoad(const QString &key)
{
    const std::optional<QByteArray> data = legacy().find(QString::fromLatin1(kLegacyService), key);
    if (!data)
        return std::nullopt;
    return text::decodeUtf8(*data);
}

void KeychainHelper::legacyKeychainDelete(const QString &key)
{
    legacy().remove(QString::fromLatin1(kLegacyService), key);
}

} // namespace zd
