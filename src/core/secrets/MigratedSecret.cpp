#include "core/secrets/MigratedSecret.h"

#include "core/Error.h"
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
            secret = clear;
            try {
                KeychainHelper::save(key_, *clear);
            } catch (const Error &) {
                // Not moved: the clear copy stays for the next read to try again.
                return secret;
            }
        }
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
