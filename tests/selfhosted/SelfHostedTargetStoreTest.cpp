/*
 * Tests SelfHostedTargetStore, which keeps the self-hosted connections as one JSON array in
 * UserDefaults and each connection's token in the secret file under its keychainRef. Adding and
 * removing change both places and save at once, and loading only reads. A list that fails to
 * decode loads empty and is copied to a second key by the first save. Test outcomes change status
 * and sync time by id and are saved, while an outcome for an unknown id changes nothing.
 */
#include "core/UserDefaults.h"
#include "core/secrets/KeychainHelper.h"
#include "core/text/Text.h"
#include "selfhosted/SelfHostedTargetStore.h"
#include "selfhosted/TargetFixtures.h"
#include "support/TempHome.h"
#include "support/TestPrinters.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace zd {
namespace {

using test::TempHomeTest;

// The list key and the key that receives undecodable bytes, as QStrings for UserDefaults.
const QString kKey = QString::fromLatin1(SelfHostedTargetStore::kStorageKey);
const QString kUnreadable = QString::fromLatin1(SelfHostedTargetStore::kUnreadableKey);

// 2024-05-01 12:00:00.25 UTC: 736257600.25 seconds after 2001-01-01.
const QDateTime kCreated = QDateTime(QDate(2024, 5, 1), QTime(12, 0, 0, 250), Qt::UTC);

// The example connection with createdAt fixed at kCreated, so its serialized bytes are
// predictable.
SelfHostedTarget target(SelfHostedFramework framework, const QString &name, const QString &id)
{
    SelfHostedTarget t = test::exampleTarget(framework, name, id);
    t.createdAt = kCreated;
    return t;
}

class SelfHostedTargetStoreTest : public TempHomeTest {
protected:
    UserDefaults defaults = UserDefaults::standard();

    void storeRaw(const QByteArray &bytes) { defaults.set(kKey, bytes); }
    // The raw bytes under the list key, or empty bytes when the key is absent.
    QByteArray stored() const { return defaults.value(kKey).value_or(QVariant()).toByteArray(); }
};

TEST_F(SelfHostedTargetStoreTest, NewRecordIsStoredAsOneCompactArrayWithoutAbsentKeys)
{
    SelfHostedTargetStore store(defaults);
    const QString id = QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E");
    store.add(target(SelfHostedFramework::Shopify, QStringLiteral("main"), id), QStringLiteral("shpat_1"));

    // The list is stored as bytes, not as a string.
    EXPECT_EQ(defaults.value(kKey)->typeId(), QMetaType::QByteArray);
    // Compact JSON with keys in alphabetical order and createdAt keeping its quarter second.
    // apiVersion, lastSyncAt and notes are left out when absent.
    EXPECT_EQ(stored(), QByteArray("[{\"createdAt\":736257600.25,\"framework\":\"shopify\","
                                   "\"id\":\"0F8FAD5B-D9CB-469F-A165-70867728950E\","
                                   "\"keychainRef\":\"selfhosted.shopify.0F8FAD5B-D9CB-469F-A165-70867728950E\","
                                   "\"status\":\"unverified\",\"storeName\":\"main\","
                                   "\"storeUrl\":\"https://main.example.com\"}]"));
    // The token goes to the secret file under the record's keychainRef.
    EXPECT_EQ(KeychainHelper::load(QStringLiteral("selfhosted.shopify.0F8FAD5B-D9CB-469F-A165-70867728950E")),
              QStringLiteral("shpat_1"));
}

TEST_F(SelfHostedTargetStoreTest, ListSurvivesARoundTripWithEveryField)
{
    // Every optional field is set, including notes that are not ASCII.
    SelfHostedTarget full = target(SelfHostedFramework::WooCommerce, QStringLiteral("woo"), text::newUuid());
    full.apiVersion = QStringLiteral("v3");
    full.status = SelfHostedTarget::Status::Active;
    full.lastSyncAt = kCreated.addSecs(3600);
    full.notes = QStringLiteral("备注");
    {
        // This store is destroyed before the reopen, so the second store reads only what was
        // saved.
        SelfHostedTargetStore store(defaults);
        store.add(full, QStringLiteral("ck:cs"));
        store.add(target(SelfHostedFramework::BigCommerce, QStringLiteral("big"), text::newUuid()),
                  QStringLiteral("t"));
    }
    SelfHostedTargetStore reopened(defaults);
    ASSERT_EQ(reopened.targets().size(), 2);
    // Order and every field survive the round trip.
    EXPECT_EQ(reopened.targets().at(0), full);
    EXPECT_EQ(reopened.targets().at(1).framework, SelfHostedFramework::BigCommerce);
}

TEST_F(SelfHostedTargetStoreTest, KeyOfAWooCommerceConnectionNamesFrameworkAndUpperCaseId)
{
    const QString id = text::newUuid();
    // A lower-case id still yields the prefix plus the upper-case id that newUuid gave.
    const QString key = SelfHostedTargetStore::newKeychainRef(SelfHostedFramework::WooCommerce, id.toLower());
    EXPECT_EQ(key, QStringLiteral("selfhosted.woocommerce.") + id);
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^selfhosted\\.woocommerce\\.[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$"))
            .match(key)
            .hasMatch());
}

TEST_F(SelfHostedTargetStoreTest, StoredRecordWithPausedStatusAndNullOptionalsLoads)
{
    // Hand-written bytes with a lower-case id, an escaped slash, a paused status, explicit nulls
    // and a whole-second lastSyncAt.
    storeRaw(
        "[{\"id\":\"0f8fad5b-d9cb-469f-a165-70867728950e\",\"framework\":\"opencart\",\"storeUrl\":\"https:\\/\\/oc\","
        "\"storeName\":\"oc\",\"keychainRef\":\"selfhosted.opencart.X\",\"status\":\"paused\",\"apiVersion\":null,"
        "\"lastSyncAt\":736257600,\"notes\":null,\"createdAt\":736257600.25}]");
    SelfHostedTargetStore store(defaults);
    ASSERT_EQ(store.targets().size(), 1);
    const SelfHostedTarget &loaded = store.targets().at(0);
    EXPECT_EQ(loaded.status, SelfHostedTarget::Status::Paused);
    // The id is upper-cased on load.
    EXPECT_EQ(loaded.id, QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E"));
    // The JSON escape \/ decodes to a plain slash.
    EXPECT_EQ(loaded.storeUrl, QStringLiteral("https://oc"));
    // A null loads as absent.
    EXPECT_FALSE(loaded.apiVersion);
    // 736257600 seconds is kCreated without its quarter second.
    EXPECT_EQ(loaded.lastSyncAt, QDateTime(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC));
    EXPECT_EQ(loaded.createdAt, kCreated);
}

// A list that does not decode loads empty, and its bytes are set aside by the first save.
TEST_F(SelfHostedTargetStoreTest, UndecodableListsLoadEmptyAndAreKeptAside)
{
    // A valid record; each case below breaks it in one way or wraps it wrongly.
    const QByteArray good = "{\"id\":\"0F8FAD5B-D9CB-469F-A165-70867728950E\",\"framework\":\"shopify\","
                            "\"storeUrl\":\"https://a\",\"storeName\":\"a\",\"keychainRef\":\"k\","
                            "\"status\":\"active\",\"createdAt\":1}";
    // One bad record spoils the whole list: the first case also holds a valid record, yet it loads
    // empty. 1e300 seconds is out of the date range, and the last two are a non-array and
    // truncated JSON.
    const QByteArray cases[] = {
        "[" + good + "," + QByteArray(good).replace("shopify", "prestashop") + "]",      // unknown framework
        "[" + good + "," + QByteArray(good).replace("\"status\":\"active\",", "") + "]", // missing key
        "[" + QByteArray(good).replace("active", "archived") + "]",                      // unknown status
        "[" + QByteArray(good).replace("0F8FAD5B", "nope") + "]",                        // not a UUID
        "[" + QByteArray(good).replace("\"createdAt\":1", "\"createdAt\":1e300") + "]",  // not a date
        "{\"targets\":[]}",
        "[{\"id\":",
    };
    for (const QByteArray &bytes : cases) {
        SCOPED_TRACE(bytes.toStdString());
        // Clears the copy left by the previous case, so each case's bytes are set aside afresh.
        defaults.remove(kUnreadable);
        storeRaw(bytes);
        SelfHostedTargetStore store(defaults);
        EXPECT_TRUE(store.targets().isEmpty());
        EXPECT_EQ(stored(), bytes); // loading writes nothing

        store.add(target(SelfHostedFramework::Shopify, QStringLiteral("new"), text::newUuid()), QStringLiteral("t"));
        // The first save moves the unreadable bytes to the second key and replaces the list with
        // just the new record.
        EXPECT_EQ(defaults.value(kUnreadable).value_or(QVariant()).toByteArray(), bytes);
        EXPECT_EQ(SelfHostedTargetStore::decode(stored()).size(), 1);

        // Set aside once: a later save keeps the copy as it is.
        defaults.set(kUnreadable, QByteArray("kept"));
        store.save();
        EXPECT_EQ(defaults.value(kUnreadable)->toByteArray(), QByteArray("kept"));
    }
}

TEST_F(SelfHostedTargetStoreTest, NothingStoredLoadsEmptyAndWritesNothing)
{
    SelfHostedTargetStore store(defaults);
    EXPECT_TRUE(store.targets().isEmpty());
    // Loading with nothing stored creates no key.
    EXPECT_FALSE(defaults.contains(kKey));
}

TEST_F(SelfHostedTargetStoreTest, RemovalDeletesExactlyItsSecretAndRecord)
{
    SelfHostedTargetStore store(defaults);
    const SelfHostedTarget a = target(SelfHostedFramework::Shopify, QStringLiteral("same"), text::newUuid());
    // a and b differ only in id and therefore in secret key, so removal has to go by more than
    // name and framework.
    const SelfHostedTarget b = target(SelfHostedFramework::Shopify, QStringLiteral("same"), text::newUuid());
    const SelfHostedTarget c = target(SelfHostedFramework::Magento2, QStringLiteral("m"), text::newUuid());
    store.add(a, QStringLiteral("token-a"));
    // b's token ends in a space.
    store.add(b, QStringLiteral("token-b "));
    store.add(c, QStringLiteral("token-c"));
    // An unrelated secret that removal must leave alone.
    KeychainHelper::save(QStringLiteral("auth_token"), QStringLiteral("other"));

    QSignalSpy changed(&store, &SelfHostedTargetStore::targetsChanged);
    store.remove(b);
    // One targetsChanged per removal.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(store.targets(), (QList<SelfHostedTarget>{a, c}));
    // Only b's secret is deleted; the other tokens and the unrelated secret remain.
    EXPECT_FALSE(KeychainHelper::load(b.keychainRef));
    EXPECT_EQ(KeychainHelper::load(a.keychainRef), QStringLiteral("token-a"));
    EXPECT_EQ(KeychainHelper::load(c.keychainRef), QStringLiteral("token-c"));
    EXPECT_EQ(KeychainHelper::load(QStringLiteral("auth_token")), QStringLiteral("other"));
    // The saved list matches, in order.
    EXPECT_EQ(SelfHostedTargetStore::decode(stored()), (QList<SelfHostedTarget>{a, c}));
}

TEST_F(SelfHostedTargetStoreTest, TestOutcomeUpdatesStatusAndKeepsLastSyncOnFailure)
{
    SelfHostedTargetStore store(defaults);
    const SelfHostedTarget a = target(SelfHostedFramework::WooCommerce, QStringLiteral("a"), text::newUuid());
    const SelfHostedTarget b = target(SelfHostedFramework::Shopify, QStringLiteral("b"), text::newUuid());
    store.add(a, QStringLiteral("t"));
    store.add(b, QStringLiteral("t"));

    const QDateTime tested = kCreated.addDays(3);
    // Returns true for a stored id. Success sets Active and takes the given time as lastSyncAt.
    EXPECT_TRUE(store.recordTestOutcome(b.id, true, tested));
    EXPECT_EQ(store.targets().at(1).status, SelfHostedTarget::Status::Active);
    EXPECT_EQ(store.targets().at(1).lastSyncAt, tested);
    // A failed test sets Failed and keeps the sync time of the earlier success.
    EXPECT_TRUE(store.recordTestOutcome(b.id, false, tested.addDays(1)));
    EXPECT_EQ(store.targets().at(1).status, SelfHostedTarget::Status::Failed);
    EXPECT_EQ(store.targets().at(1).lastSyncAt, tested);
    // The other record is untouched.
    EXPECT_EQ(store.targets().at(0), a);
    // Each outcome is saved at once.
    EXPECT_EQ(SelfHostedTargetStore::decode(stored()), store.targets());
}

TEST_F(SelfHostedTargetStoreTest, OutcomeForARemovedConnectionChangesAndSavesNothing)
{
    SelfHostedTargetStore store(defaults);
    const SelfHostedTarget a = target(SelfHostedFramework::Shopify, QStringLiteral("a"), text::newUuid());
    store.add(a, QStringLiteral("t"));
    store.remove(a);
    // Overwrites the saved list so any later save would show.
    defaults.set(kKey, QByteArray("sentinel"));

    QSignalSpy changed(&store, &SelfHostedTargetStore::targetsChanged);
    // The overload without a time also returns false for an id no longer stored. It emits no
    // signal and saves nothing.
    EXPECT_FALSE(store.recordTestOutcome(a.id, true));
    EXPECT_TRUE(store.targets().isEmpty());
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(stored(), QByteArray("sentinel"));
}

} // namespace
} // namespace zd
