#pragma once

#include <QString>

#include <optional>

namespace zd {

// The password of the optional MySQL server, the one way to read or write it: the secret
// `setup_db_pass` in the secret store. Every reader and writer (the MySQL adapter, the chat's
// database tools, the Settings screen) goes through here. Earlier versions kept it in the
// clear as the user setting of the same name; MigratedSecret moves that copy into the secret
// store on the first read.
//
// Blocking (the secret file is read each time); safe from any thread.
class MysqlPassword {
public:
    MysqlPassword() = delete;

    static constexpr const char *kKey = "setup_db_pass";

    // The stored password, or nothing when none was ever saved.
    static std::optional<QString> load();
    // Stores `password` (the empty text included) and drops any clear copy in the settings.
    // Throws the secret store's "File" error when it cannot be stored.
    static void save(const QString &password);
    // Forgets the password, the clear copy in the settings included. Throws like save().
    static void remove();
};

} // namespace zd
