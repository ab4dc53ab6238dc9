/*
 * Keeps the connection list in memory and mirrors it to the user settings as compact JSON bytes,
 * saving and removing tokens in the secret store alongside. The constructor loads once. Each
 * changing call edits the list, rewrites the whole list with save() and then emits
 * targetsChanged(). A stored list that fails to decode leaves the in-memory list as it was and
 * keeps its bytes in unreadable_. The next save writes those bytes under a separate key before
 * overwriting the main one.
 */
#include "selfhosted/SelfHostedTargetStore.h"

#include "core/json/DecodingError.h"
#include "core/json/Json.h"
#include "core/secrets/KeychainHelper.h"
#include "core/text/Text.h"

#include <algorithm>

namespace zd {

SelfHostedTargetStore::SelfHostedTargetStore(UserDefaults defaults, QObject *parent)
    : QObject(parent), defaults_(std::move(defaults))
{
    load();
}

SelfHostedTargetStore &SelfHostedTargetStore::shared()
{
    // Allocated on first use and never deleted, so it stays valid for the rest of the program.
    static auto *store = new SelfHostedTargetStore();
    return *store;
}

QByteArray SelfHostedTargetStore::encode(const QList<SelfHostedTarget> &targets)
{
    return json::compact(json::encodeList(targets));
}

QList<SelfHostedTarget> SelfHostedTargetStore::decode(const QByteArray &bytes)
{
    return json::decodeList<SelfHostedTarget>(json::decodeDocument(bytes));
}

void SelfHostedTargetStore::load()
{
    const std::optional<QVariant> stored = defaults_.value(storageKey());
    // With nothing stored, the list stays as it is and no signal is sent.
    if (!stored)
        return;
    const QByteArray bytes = stored->toByteArray();
    try {
        targets_ = decode(bytes);
        unreadable_.reset();
    } catch (const DecodingError &) {
        unreadable_ = bytes;
        return;
    }
    // Emitted only after a successful decode.
    emit targetsChanged();
}

void SelfHostedTargetStore::save()
{
    // The bytes are set aside once: after this save they are dropped from memory, and later saves
    // leave the copy alone.
    if (unreadable_) {
        defaults_.set(QString::fromLatin1(kUnreadableKey), *unreadable_);
        unreadable_.reset();
    }
    defaults_.set(storageKey(), encode(targets_));
}

void SelfHostedTargetStore::add(const SelfHostedTarget &target, const QString &token)
{
    // The token is stored before the record is listed.
    KeychainHelper::save(target.keychainRef, token);
    targets_.append(target);
    save();
    emit targetsChanged();
}

void SelfHostedTargetStore::remove(const SelfHostedTarget &target)
{
    KeychainHelper::remove(target.keychainRef);
    // Every record with that id is removed, duplicates included; the token is removed under the
    // argument's keychainRef only.
    targets_.removeIf([&](const SelfHostedTarget &t) { return t.id == target.id; });
    save();
    emit targetsChanged();
}

bool SelfHostedTargetStore::recordTestOutcome(const QString &id, bool succeeded, const QDateTime &now)
{
    const auto found = std::find_if(targets_.begin(), targets_.end(), [&](const auto &t) { return t.id == id; });
    // If the connection was removed meanwhile, returns false without saving or signalling.
    if (found == targets_.end())
        return false;
    if (succeeded) {
        found->status = SelfHostedTarget::Status::Active;
        found->lastSyncAt = now;
    } else {
        found->status = SelfHostedTarget::Status::Failed;
    }
    save();
    emit targetsChanged();
    return true;
}

QString SelfHostedTargetStore::newKeychainRef(SelfHostedFramework framework, const QString &id)
{
    // The id is upper-cased first, so the same id in lower or upper case gives the same reference.
    return QStringLiteral("selfhosted.") + framework.rawValue() + QLatin1Char('.') + text::upperUuid(id);
}

} // namespace zd
