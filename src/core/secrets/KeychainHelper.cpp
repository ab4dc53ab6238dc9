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
#include <mutex>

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
// Returns false when it stays in place (the caller then writes nothing).
bool setAside(const QString &path)
{
    const std::optional<QString> kept = setFileAside(path, QStringLiteral("corrupt"));
    if (!kept) {
        consoleLine(
            QStringLiteral("KeychainHelper: secrets.json is damaged and could not be set aside; nothing written"));
        return false;
    }
    consoleLine(QStringLiteral("KeychainHelper: secrets.json was damaged; kept it as ") + QFileInfo(*kept).fileName() +
                QStringLiteral(" and started an empty store"));
    return true;
}

void writeStore(const QString &path, const SecretMap &secrets)
{
    QJsonObject object;
    for (auto it = secrets.begin(); it != secrets.end(); ++it)
        object.insert(it.key(), it.value());
    const QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Indented);
    Paths::ensureDir(QFileInfo(path).absolutePath());
    try {
        writeFileAtomically(path, bytes, 0600); // the file is 0600 before its first byte lands
    } catch (const Error &) {
        // a failed write is ignored: the value is simply absent at the next load
    }
}

// One read-modify-write of the store under the lock. A damaged file is set aside first; when
// that fails nothing is written.
template <typename Change> void modifyStore(Change change)
{
    const std::lock_guard lock(ioMutex());
    const QString path = KeychainHelper::storePath();
    StoreContent content = readStore(path);
    if (content.state == FileState::Damaged && !setAside(path))
        return;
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
    // The keychain item stays until the next save or delete of its key.
    modifyStore([&](SecretMap &secrets) { secrets.insert(key, *migrated); });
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
