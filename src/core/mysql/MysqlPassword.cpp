/*
 * Builds a new MigratedSecret on MysqlPassword::kKey for each load, save and remove, so each call
 * reaches the secret store anew and no state is kept between calls.
 */
#include "core/mysql/MysqlPassword.h"

#include "core/secrets/MigratedSecret.h"

namespace zd {

namespace {
MigratedSecret secret()
{
    return MigratedSecret(QString::fromLatin1(MysqlPassword::kKey));
}
} // namespace

std::optional<QString> MysqlPassword::load()
{
    return secret().load();
}

void MysqlPassword::save(const QString &password)
{
    secret().save(password);
}

void MysqlPassword::remove()
{
    secret().remove();
}

} // namespace zd
