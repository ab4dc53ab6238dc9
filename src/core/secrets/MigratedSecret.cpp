#include "core/secrets/MigratedSecret.h"

#include "core/UserDefaults.h"
#include "core/secrets/KeychainHelper.h"

#include <mutex>

namespace zd {

namespace {
// One lock around every move from the settings, so a save that runs while another thread
// migrates cannot be overwritten by the old clear value.
std::mutex &migrationMutex()
{
    static std::mutex m;
    return m;
}
} // namespace

MigratedSecret::MigratedSecret(QString key) : key_(std::move(key)) {}

std::optional<QString> MigratedSecret::load() const
{
    std::lock_guard lock(migrationMutex());
    std::optional<QString> secret = KeychainHelper::load(key_);
    UserDefaults settings = UserDefaults::standard();
    if (const std::optional<QString> clear = settings.string(key_)) {
        if (!secret) {
            KeychainHelper::save(key_, *clear);
            secret = clear;
        }
        // The secret store reports no failure: the clear copy goes only once the store is
        // seen holding the value, so a failed write loses nothing.
        if (KeychainHelper::load(key_) == secret)
            settings.remove(key_);
    }
    return secret;
}

void MigratedSecret::save(const QString &value) const
{
    std::lock_guard lock(migrationMutex());
    KeychainHelper::save(key_, value);
    UserDefaults::standard().remove(key_);
}

void MigratedSecret::remove() const
{
    std::lock_guard lock(migrationMutex());
    KeychainHelper::remove(key_);
    UserDefaults::standard().remove(key_);
}

} // namespace zd
