#include "core/mysql/MysqlPassword.h"

#include "core/Error.h"
#include "core/UserDefaults.h"
#include "core/secrets/KeychainHelper.h"

#include <mutex>

namespace zd {

namespace {
// One lock around the move from the settings, so a save that runs while another thread
// migrates cannot be overwritten by the old clear value.
std::mutex &passwordMutex()
{
    static std::mutex m;
    return m;
}
} // namespace

std::optional<QString> MysqlPassword::load()
{
    const QString key = QString::fromLatin1(kKey);
    std::lock_guard lock(passwordMutex());
    std::optional<QString> secret = KeychainHelper::load(key);
    UserDefaults settings = UserDefaults::standard();
    if (const std::optional<QString> clear = settings.string(key)) {
        if (!secret) {
            secret = clear;
            try {
                KeychainHelper::save(key, *clear);
            } catch (const Error &) {
                // Not moved: the clear copy stays for the next read to try again.
                return secret;
            }
        }
        settings.remove(key);
    }
    return secret;
}

void MysqlPassword::save(const QString &password)
{
    const QString key = QString::fromLatin1(kKey);
    std::lock_guard lock(passwordMutex());
    KeychainHelper::save(key, password);
    UserDefaults::standard().remove(key);
}

void MysqlPassword::remove()
{
    const QString key = QString::fromLatin1(kKey);
    std::lock_guard lock(passwordMutex());
    KeychainHelper::remove(key);
    UserDefaults::standard().remove(key);
}

} // namespace zd
