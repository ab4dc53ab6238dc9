#include "platform/LegacyKeychain.h"

namespace zd {

namespace {

// Linux keeps no items of earlier versions: nothing to find, nothing to delete.
class NoLegacyKeychain final : public LegacyKeychain {
public:
    std::optional<QByteArray> find(const QString &, const QString &) override { return std::nullopt; }
    void remove(const QString &, const QString &) override {}
};

} // namespace

LegacyKeychain &LegacyKeychain::system()
{
    static NoLegacyKeychain keychain;
    return keychain;
}

} // namespace zd
