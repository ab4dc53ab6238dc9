#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace zd {

// Secret items that earlier versions of the program kept in the operating system's keychain
// (generic passwords, found by service and account). The secret store only reads them once to
// move them into its own file, and deletes them afterwards.
//
// `system()` is the platform's keychain. Linux has none of its own for this program, so there
// the layer finds nothing and deletes nothing; the interface exists so the secret store's
// migration stays one piece of code on every platform (and can be exercised in tests).
class LegacyKeychain {
public:
    virtual ~LegacyKeychain() = default;

    // The stored bytes of the item, or nothing when there is none or it cannot be read.
    virtual std::optional<QByteArray> find(const QString &service, const QString &account) = 0;
    // Deletes the item; a missing item or a refusal is no error.
    virtual void remove(const QString &service, const QString &account) = 0;

    static LegacyKeychain &system();
};

} // namespace zd
