#pragma once

#include <QString>
#include <QVariant>

#include <optional>

namespace zd {

// The user's settings (keys such as "llm_provider", "setup_install_dir"), kept in one private
// settings file (mode 0600). Values written by this program are texts, booleans or integers;
// the readers accept any of them the way a user would expect ("1", "true", 1).
//
// Cheap to create: `standard()` resolves the file from the current HOME at every call, so tests
// on a temporary home never touch the developer's settings. Safe to use from any thread.
class UserDefaults {
public:
    explicit UserDefaults(QString filePath);
    static UserDefaults standard();

    bool contains(const QString &key) const;
    std::optional<QVariant> value(const QString &key) const;
    // The value as text when present (numbers and booleans are written out).
    std::optional<QString> string(const QString &key) const;
    // true for a boolean true, a non-zero number, or the texts "true"/"yes"/"1" in any case;
    // `fallback` when the key is absent.
    bool boolean(const QString &key, bool fallback = false) const;
    // The value as a whole number when it is one (or a text that parses as one).
    std::optional<qint64> integer(const QString &key) const;

    void set(const QString &key, const QVariant &value);
    void remove(const QString &key);

    const QString &filePath() const { return path_; }

private:
    QString path_;
};

} // namespace zd
