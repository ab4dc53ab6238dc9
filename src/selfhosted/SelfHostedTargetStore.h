#pragma once

#include "core/UserDefaults.h"
#include "selfhosted/SelfHostedTarget.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

namespace zd {

// The one owner of the self-hosted store connections: the list lives in the user setting
// "self_hosted_targets_v1" as one compact JSON array (stored as bytes), each token in the secret
// store under the connection's `keychainRef`, exactly as typed. GUI thread only; every change
// is followed by targetsChanged().
//
// A stored list that does not decode (damage, a framework or status this version does not
// know, a missing key) starts empty, as if nothing were stored. Its bytes are not thrown away:
// the first save copies them to "self_hosted_targets_v1.unreadable" before overwriting them,
// so connections written by a newer version can still be recovered.
class SelfHostedTargetStore : public QObject {
    Q_OBJECT
public:
    static constexpr const char *kStorageKey = "self_hosted_targets_v1";
    static constexpr const char *kUnreadableKey = "self_hosted_targets_v1.unreadable";

    // Reads the list once, now.
    explicit SelfHostedTargetStore(UserDefaults defaults = UserDefaults::standard(), QObject *parent = nullptr);

    // The program's store, over the standard settings; created on first use.
    static SelfHostedTargetStore &shared();

    // In the order the connections were added.
    const QList<SelfHostedTarget> &targets() const { return targets_; }
    QString storageKey() const { return QString::fromLatin1(kStorageKey); }

    // Replaces the list with the stored one when there is one that decodes.
    void load();
    // Writes the whole list.
    void save();
    // Stores the token under the record's key, appends the record and saves.
    void add(const SelfHostedTarget &target, const QString &token);
    // Deletes the token under the record's key, removes every record with its id and saves.
    void remove(const SelfHostedTarget &target);

    // The outcome of a connection test: `active` with `lastSyncAt` = `now` on success, `failed`
    // (keeping `lastSyncAt`) otherwise, then a save. A connection removed meanwhile changes
    // nothing and nothing is saved; returns whether a record was found.
    bool recordTestOutcome(const QString &id, bool succeeded, const QDateTime &now = QDateTime::currentDateTimeUtc());

    // "selfhosted.<raw value>.<upper-case UUID>".
    static QString newKeychainRef(SelfHostedFramework framework, const QString &id);

    // The stored form of a list, and back (throws DecodingError on anything but a whole list).
    static QByteArray encode(const QList<SelfHostedTarget> &targets);
    static QList<SelfHostedTarget> decode(const QByteArray &bytes);

signals:
    void targetsChanged();

private:
    UserDefaults defaults_;
    QList<SelfHostedTarget> targets_;
    // The stored bytes that did not decode, until the first save has set them aside.
    std::optional<QByteArray> unreadable_;
};

} // namespace zd
