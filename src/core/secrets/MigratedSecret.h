#pragma once

#include <QString>

#include <optional>

namespace zd {

// A secret that earlier versions kept in the clear, as the user setting of the same name (the
// database password "setup_db_pass", the bridge token "inchrome_token"). Every reader and
// writer of such a secret goes through here, so the clear copy cannot come back.
//
// The first read that finds the setting moves its value into the secret store (unless a secret
// is already stored, which wins) and deletes the setting, so the clear copy is gone after one
// read; a move that cannot be written keeps the setting for the next read. A save or a remove
// drops the setting too, once the secret store has taken the change.
//
// Blocking (the secret file is read each time); safe from any thread.
class MigratedSecret {
public:
    static constexpr const char *kInChromeToken = "inchrome_token";

    explicit MigratedSecret(QString key);

    const QString &key() const { return key_; }

    // The stored value, or nothing when none was ever saved.
    std::optional<QString> load() const;
    // Stores `value` (the empty text included) and drops any clear copy in the settings.
    // Throws the secret store's "File" error when it cannot be stored (nothing changes).
    void save(const QString &value) const;
    // Forgets the value, the clear copy in the settings included. Throws like save().
    void remove() const;

private:
    QString key_;
};

} // namespace zd
