/*
 * Tests SyncBrandsMacro, which fetches the brand list from the reference service, decodes the
 * whole reply first, then inserts or updates brand_list rows keyed by English name and category,
 * reporting progress and returning counts. The fixture points the default cloud address at a fake
 * server in SetUp, undoes that in TearDown, and unsets the API address variable for each test.
 * table() flattens the stored rows so a test can compare the whole list at once. The last two
 * tests check the static rules for trusted base addresses and alias storage.
 */
#include "BrandSafetyFixture.h"
#include "core/account/CloudBaseURL.h"
#include "core/json/DecodingError.h"
#include "core/net/HttpClient.h"
#include "core/store/ZadodeduvDB.h"
#include "sourcing/SyncBrandsMacro.h"
#include "support/FakeHttpServer.h"
#include "support/ScopedEnv.h"
#include "support/TempHome.h"
#include "support/Utf8.h"
#include "tasks/TaskError.h"

#include <gtest/gtest.h>

using zd::CloudBaseURL;
using zd::SyncBrandsMacro;
using zd::TaskError;
using zd::TaskProgress;
using zd::TaskResult;
using zd::test::FakeHttpServer;
using zd::test::FakeResponse;
using zd::test::progressLines;
using zd::test::u8;

namespace {

const QByteArray kBrandsPath = "/api/reference/brands";

// Builds one brand object with risk high and active true; more is spliced in before the closing
// brace, so it must start with a comma.
QByteArray brand(const QByteArray &en, const QByteArray &category, const QByteArray &more = {})
{
    return R"({"brand_name_en":")" + en + R"(","category":")" + category + R"(","risk_level":"high","active":true)" +
           more + "}";
}

// An array of count brands named prefix1 up to prefixN, all in category "c"; brands(2) holds
// Brand1 and Brand2.
QByteArray brands(int count, const QByteArray &prefix = "Brand")
{
    QByteArrayList items;
    for (int i = 1; i <= count; ++i)
        items << brand(prefix + QByteArray::number(i), "c");
    return "[" + items.join(',') + "]";
}

// The store, the default cloud played by a fake server, and no ZADODEDUV_API_URL.
class SyncBrandsTest : public zd::test::TempHomeTest {
protected:
    // Each run then reaches the fake cloud under /api when no other address applies.
    void SetUp() override { CloudBaseURL::overrideForTesting(cloud.url(QStringLiteral("/api"))); }
    // An empty string is how the fixture clears the override, so the next test does not use this
    // server's address.
    void TearDown() override { CloudBaseURL::overrideForTesting(QString()); }

    void answer(const QByteArray &body, int status = 200)
    {
        cloud.reply("GET", kBrandsPath, FakeResponse::json(body, status));
    }

    TaskResult run(const QVariantMap &args = {}, std::stop_token stop = {})
    {
        progress.clear();
        return SyncBrandsMacro(&db).run(
            args, [this](const TaskProgress &p) { progress.push_back(p); }, stop);
    }

    // Every brand_list row as "en/category zh risk aliases active exact notes source".
    QStringList table()
    {
        // Each row becomes its first column, a slash, then the remaining columns joined by spaces,
        // with NULL for a missing value, e.g. "Acme/bags NULL high NULL 0 0 NULL NULL".
        QStringList out;
        for (const auto &row : db.query(QStringLiteral(
                 "SELECT brand_name_en, category, brand_name_zh, risk_level, aliases, active, exact_match, notes, "
                 "source FROM brand_list ORDER BY id"))) {
            QStringList fields;
            for (const auto &[name, value] : row.columns())
                fields << value.value_or(QStringLiteral("NULL"));
            out << fields.first() + QLatin1Char('/') + fields.mid(1).join(QLatin1Char(' '));
        }
        return out;
    }

    // Declared before cloud and apiUrl, so the store exists first; each test gets its own file
    // under the temporary home.
    zd::ZadodeduvDB db{homeFile(QStringLiteral("store.sqlite"))};
    FakeHttpServer cloud;
    std::vector<TaskProgress> progress;
    // Tests set it as they need; it is put back afterwards.
    zd::test::ScopedEnv apiUrl{"ZADODEDUV_API_URL", std::nullopt};
};

} // namespace

TEST_F(SyncBrandsTest, InsertsThenUpdatesFieldByField)
{
    // Two rows share the English name but differ in category, so both are inserted. The alias text
    // is trimmed with empty pieces dropped, the unknown key "x" is ignored, and the replace
    // removes the default active so the explicit false stands.
    answer("[" +
           brand("Acme", "shoes", QByteArray(R"(,"brand_name_zh":"阿克米","aliases":" acme | |阿克米鞋\t|","x":1)")) +
           "," + brand("Acme", "bags", R"(,"active":false)").replace(R"("active":true,)", "") + "]");
    TaskResult result = run();

    EXPECT_EQ(result.summary, QStringLiteral("2 new + 0 updated brands out of 2 received."));
    // Each progress line reads as current, total and message.
    EXPECT_EQ(
        progressLines(progress),
        (QStringList{QStringLiteral("0,0,Fetching brand list from ") + cloud.url(QStringLiteral("/api")) + u8("…"),
                     QStringLiteral("0,2,Received 2 brands from server."), u8("2,2,Synced 2/2 (2 new, 0 updated)…")}));
    EXPECT_EQ(table(), (QStringList{u8("Acme/shoes 阿克米 high [\"acme\",\"阿克米鞋\"] 1 0 NULL NULL"),
                                    QStringLiteral("Acme/bags NULL high NULL 0 0 NULL NULL")}));
    // The fetch is a plain GET with no authorization header and no body.
    const auto request = cloud.requests().front();
    EXPECT_EQ(request.method, "GET");
    EXPECT_TRUE(request.header("authorization").isEmpty());
    EXPECT_TRUE(request.body.isEmpty());

    // Columns the sync never writes keep their values; an absent Chinese name or alias list
    // clears the stored one.
    db.runSQL(QStringLiteral("UPDATE brand_list SET exact_match = 1, notes = 'checked', source = 'manual'"));
    // Acme/shoes comes back with alias text that has no real alias, a null Chinese name and risk
    // medium, and Zeta is new. Acme/bags is absent from the reply, so it is neither changed nor
    // deleted.
    answer("[" + brand("Acme", "shoes", R"(,"aliases":"| |","brand_name_zh":null)").replace("high", "medium") + "," +
           brand("Zeta", "toys") + "]");
    result = run();

    EXPECT_EQ(result.summary, QStringLiteral("1 new + 1 updated brands out of 2 received."));
    EXPECT_EQ(result.succeeded, 2);
    EXPECT_EQ(result.failed, 0);
    // An empty first_failure_reasons means no write failed.
    EXPECT_EQ(result.metrics, (QVariantMap{{QStringLiteral("inserted"), qint64(1)},
                                           {QStringLiteral("updated"), qint64(1)},
                                           {QStringLiteral("total_received"), qint64(2)},
                                           {QStringLiteral("first_failure_reasons"), QString()}}));
    // The manual exact_match, notes and source survive on both Acme rows, while Zeta gets the
    // defaults.
    EXPECT_EQ(table(), (QStringList{QStringLiteral("Acme/shoes NULL medium NULL 1 1 checked manual"),
                                    QStringLiteral("Acme/bags NULL high NULL 0 1 checked manual"),
                                    QStringLiteral("Zeta/toys NULL high NULL 1 0 NULL NULL")}));
}

TEST_F(SyncBrandsTest, TheSamePairTwiceIsInsertedThenUpdated)
{
    // The key compares the English name with case: the second "Acme"/"c" updates the first, giving
    // it the Chinese name, while "acme"/"c" is a third, separate row.
    answer("[" + brand("Acme", "c") + "," + brand("Acme", "c", R"(,"brand_name_zh":"新")") + "," + brand("acme", "c") +
           "]");
    const TaskResult result = run();
    EXPECT_EQ(result.summary, QStringLiteral("2 new + 1 updated brands out of 3 received."));
    EXPECT_EQ(table(), (QStringList{u8("Acme/c 新 high NULL 1 0 NULL NULL"),
                                    QStringLiteral("acme/c NULL high NULL 1 0 NULL NULL")}));
}

TEST_F(SyncBrandsTest, ReportsEveryTwentyFifthBrandAndTheLast)
{
    // Reports fall on multiples of 25 and on the last brand, with no duplicate when the last is
    // itself a multiple: 26 gives 25 and 26, 50 gives 25 and 50, 3 gives only 3.
    for (const auto &[count, expected] :
         std::vector<std::pair<int, std::vector<qint64>>>{{26, {25, 26}}, {50, {25, 50}}, {3, {3}}}) {
        db.runSQL(QStringLiteral("DELETE FROM brand_list"));
        answer(brands(count));
        run();
        std::vector<qint64> reported;
        // Starts at index 2 to skip the fetch and received lines.
        for (size_t i = 2; i < progress.size(); ++i)
            reported.push_back(progress[i].current);
        EXPECT_EQ(reported, expected) << count;
        EXPECT_EQ(progress[2].message, QStringLiteral("Synced ") + QString::number(expected[0]) + QLatin1Char('/') +
                                           QString::number(count) + QStringLiteral(" (") +
                                           QString::number(expected[0]) + u8(" new, 0 updated)…"));
    }
}

TEST_F(SyncBrandsTest, AnEmptyListChangesNothing)
{
    // A row placed beforehand shows that an empty reply neither deletes nor adds anything.
    db.runSQL(QStringLiteral("INSERT INTO brand_list (brand_name_en, category) VALUES ('Kept', 'c')"));
    answer("[]");
    const TaskResult result = run();
    EXPECT_EQ(result.summary, QStringLiteral("Backend returned no brands. Local brand_list left unchanged."));
    EXPECT_EQ(result.succeeded, 0);
    EXPECT_EQ(result.failed, 0);
    EXPECT_TRUE(result.metrics.isEmpty());
    // Only the fetch and received lines; no sync report is made.
    EXPECT_EQ(progress.size(), 2u);
    EXPECT_EQ(table().size(), 1);
}

// Only 200 passes; the error names the status, and carries the body's first 300 characters
// (nothing when the body is not UTF-8).
TEST_F(SyncBrandsTest, AnyOtherStatusThrows)
{
    const struct {
        int status;
        QByteArray body;
        QString carried;
    } cases[] = {
        {204, "", QString()},
        {500, QByteArray(R"({"error":"down"})"), QStringLiteral(R"({"error":"down"})")},
        {502, QByteArray("x").repeated(400) + brands(1), QStringLiteral("x").repeated(300)},
        {404, QByteArray("bad \xff\xfe bytes"), QString()},
    };
    for (const auto &c : cases) {
        // The 204 case has no body of its own, so a decodable list is served and must still be
        // refused for its status.
        answer(c.body.isEmpty() ? brands(2) : c.body, c.status);
        try {
            run();
            ADD_FAILURE() << "no error for " << c.status;
        } catch (const TaskError &e) {
            EXPECT_EQ(e.taskCase(), TaskError::ExternalAPIFailure);
            EXPECT_EQ(e.description(), QStringLiteral("zadodeduv-reference returned HTTP ") +
                                           QString::number(c.status) + QLatin1Char('.'));
            EXPECT_EQ(e.value(QStringLiteral("status")), QString::number(c.status));
            // The 204 case is left out of the body check.
            if (c.status != 204) {
                EXPECT_EQ(e.value(QStringLiteral("body")), c.carried) << c.status;
            }
        }
        // A refused status writes nothing.
        EXPECT_TRUE(table().isEmpty());
    }
}

// One bad element rejects the whole reply before anything is written.
TEST_F(SyncBrandsTest, AReplyThatDoesNotDecodeWritesNothing)
{
    // Each body fails decoding for one reason: active given as a number, a missing category, a
    // null risk level, a numeric Chinese name, aliases as an array, a bare number element, an
    // object in place of the array, text that is not JSON, or an empty body. Earlier good elements
    // must not be written either.
    const QByteArray bad[] = {
        "[" + brand("Good", "c") + "," + brand("Acme", "c").replace("true", "1") + "]",
        "[" + brand("Good", "c") + R"(,{"brand_name_en":"Acme","risk_level":"high","active":true}])",
        "[" + brand("Acme", "c").replace(R"("high")", "null") + "]",
        "[" + brand("Acme", "c", R"(,"brand_name_zh":5)") + "]",
        "[" + brand("Acme", "c", R"(,"aliases":["a"])") + "]",
        "[" + brand("Good", "c") + ",7]",
        R"({"brands":[]})",
        "not json",
        "",
    };
    for (const QByteArray &body : bad) {
        answer(body);
        EXPECT_THROW(run(), zd::DecodingError) << body.constData();
        EXPECT_TRUE(table().isEmpty());
    }
}

TEST_F(SyncBrandsTest, FailedWritesAreCountedAndTheRunGoesOn)
{
    // The trigger aborts each insert whose English name starts with Bad, so those writes fail
    // while the others succeed.
    db.runSQL(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON brand_list WHEN NEW.brand_name_en LIKE 'Bad%' "
                             "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    // mid(1).chopped(1) strips the brackets from brands(7, "Bad"), so Bad1 to Bad7 sit between Ok1
    // and Ok2 in one array of 9.
    answer("[" + brand("Ok1", "c") + "," + brands(7, "Bad").mid(1).chopped(1) + "," + brand("Ok2", "c") + "]");
    const TaskResult result = run();

    EXPECT_EQ(result.succeeded, 2);
    EXPECT_EQ(result.failed, 7);
    // 19 is SQLite's constraint error code, which RAISE(ABORT) in a trigger produces.
    const QString reason = QStringLiteral(": ZadodeduvDB(code: 19): ");
    ASSERT_TRUE(result.summary.startsWith(
        QStringLiteral("2 new + 0 updated brands (7 failed) out of 9 received. First failures: Bad1") + reason))
        << result.summary.toStdString();
    // Three texts shown, and no count of the others after them.
    const QString shown = result.summary.section(QStringLiteral(" First failures: "), 1);
    EXPECT_EQ(shown.split(QStringLiteral(" | ")).size(), 3);
    EXPECT_TRUE(shown.section(QStringLiteral(" | "), 2).startsWith(QStringLiteral("Bad3") + reason));
    EXPECT_FALSE(result.summary.contains(QStringLiteral("more)")));
    // The metrics keep more failure texts than the summary: five, joined by " || ", while the
    // summary shows three joined by " | ".
    const QStringList kept =
        result.metrics.value(QStringLiteral("first_failure_reasons")).toString().split(QStringLiteral(" || "));
    ASSERT_EQ(kept.size(), 5);
    EXPECT_TRUE(kept[4].startsWith(QStringLiteral("Bad5") + reason));
    // The kept text carries the trigger's own message.
    EXPECT_TRUE(kept[4].contains(QStringLiteral("refused")));
    EXPECT_EQ(table().size(), 2);
}

TEST_F(SyncBrandsTest, ACancelledRunLeavesTheListAsItWas)
{
    // One run is one change: stopped after 25 of 30 brands (10 updates, 15 new ones), none of
    // them is stored.
    answer(brands(10));
    run();
    const QStringList before = table();
    ASSERT_EQ(before.size(), 10);
    // Changing every risk level makes any stored update visible in the comparison.
    answer(brands(30).replace(R"("high")", R"("low")"));
    std::stop_source stop;
    EXPECT_THROW(SyncBrandsMacro(&db).run(
                     {},
                     [&](const TaskProgress &p) {
                         // A report is made at 25 of 30, so the stop lands with five brands still
                         // to write.
                         if (p.current == 25)
                             stop.request_stop();
                     },
                     stop.get_token()),
                 zd::Cancelled);
    EXPECT_EQ(table(), before);
}

// Where the request goes: a trusted api_base argument, else ZADODEDUV_API_URL whenever it is
// set, else the default cloud address.
TEST_F(SyncBrandsTest, BaseAddressPrecedence)
{
    // The second server also answers the doubled-slash path that a base address ending in a slash
    // produces.
    FakeHttpServer other;
    other.reply("GET", kBrandsPath, FakeResponse::json(brands(1)));
    other.reply("GET", "/api//reference/brands", FakeResponse::json(brands(1)));
    answer(brands(1));
    const QString ignored = QStringLiteral(" (api_base ignored: only the Zadodeduv cloud over https or a loopback "
                                           "address is accepted)");
    const struct {
        const char *name;
        QVariant apiBase;
        std::optional<QString> env;
        FakeHttpServer *expected;
        QByteArray path;
        QString note;
    } cases[] = {
        {"none", {}, std::nullopt, &cloud, kBrandsPath, {}},
        {"foreign http host", QStringLiteral("http://brands.example.net/api"), std::nullopt, &cloud, kBrandsPath,
         ignored},
        {"foreign https host", QStringLiteral("https://api.zadodeduv.com.example.net/api"), std::nullopt, &cloud,
         kBrandsPath, ignored},
        {"cloud host over http", QStringLiteral("http://api.zadodeduv.com/api"), std::nullopt, &cloud, kBrandsPath,
         ignored},
        {"number", 8080, std::nullopt, &cloud, kBrandsPath, {}},
        {"empty", QString(), std::nullopt, &cloud, kBrandsPath, {}},
        {"environment", {}, other.url(QStringLiteral("/api")), &other, kBrandsPath, {}},
        {"foreign over environment", QStringLiteral("http://brands.example.net/api"), other.url(QStringLiteral("/api")),
         &other, kBrandsPath, ignored},
        {"loopback over environment",
         other.url(QStringLiteral("/api")),
         cloud.url(QStringLiteral("/api")),
         &other,
         kBrandsPath,
         {}},
        {"trailing slash kept", other.url(QStringLiteral("/api/")), std::nullopt, &other, "/api//reference/brands", {}},
    };
    for (const auto &c : cases) {
        cloud.clearRequests();
        other.clearRequests();
        // The variable is set or unset per case; the fixture's apiUrl puts it back after the test.
        if (c.env)
            qputenv("ZADODEDUV_API_URL", c.env->toUtf8());
        else
            qunsetenv("ZADODEDUV_API_URL");
        QVariantMap args;
        if (c.apiBase.isValid())
            args.insert(QStringLiteral("api_base"), c.apiBase);

        EXPECT_EQ(run(args).succeeded, 1) << c.name;
        EXPECT_EQ(c.expected->requestCount(), 1) << c.name;
        // Exactly one request across both servers, so no case falls back after trying another
        // address.
        EXPECT_EQ(cloud.requestCount() + other.requestCount(), 1) << c.name;
        if (c.expected->requestCount() == 1) {
            EXPECT_EQ(c.expected->requests().front().path, c.path) << c.name;
        }
        // The note, when there is one, ends the fetch line after the ellipsis.
        EXPECT_TRUE(progress.front().message.endsWith(u8("…") + c.note)) << c.name;
    }
}

TEST_F(SyncBrandsTest, AnEmptyEnvironmentValueIsUsedAndFails)
{
    // Set but empty is not the same as unset: the empty value is used as the address.
    qputenv("ZADODEDUV_API_URL", "");
    answer(brands(1));
    EXPECT_THROW(run(), zd::HttpError);
    EXPECT_EQ(progress.front().message, u8("Fetching brand list from …"));
    // The failed request never reaches the default cloud.
    EXPECT_EQ(cloud.requestCount(), 0);
}

TEST(SyncBrandsRules, TrustedApiBases)
{
    // The cloud host is accepted only over https on the default port, in any letter case and with
    // or without a trailing slash; another port, plain http, a longer or shorter host name and
    // user info in the address are refused. Loopback hosts in the 127 range, localhost and ::1 are
    // accepted over http or https, while other hosts, other schemes, an address without a scheme
    // and an empty string are refused.
    const struct {
        const char *base;
        bool trusted;
    } cases[] = {
        {"https://api.zadodeduv.com/api", true},
        {"https://API.Zadodeduv.com:443/api/", true},
        {"https://api.zadodeduv.com/v2", true},
        {"http://api.zadodeduv.com/api", false},
        {"https://api.zadodeduv.com:8443/api", false},
        {"https://zadodeduv.com/api", false},
        {"https://api.zadodeduv.com.evil.example/api", false},
        {"https://api.zadodeduv.com@evil.example/api", false},
        {"https://user@api.zadodeduv.com/api", false},
        {"http://127.0.0.1:8080/api", true},
        {"https://127.9.9.9/api", true},
        {"http://localhost:3000/api", true},
        {"http://[::1]:3000/api", true},
        {"http://128.0.0.1/api", false},
        {"http://127.0.0.1.evil.example/api", false},
        {"http://10.0.0.5/api", false},
        {"ftp://127.0.0.1/api", false},
        {"file:///etc", false},
        {"127.0.0.1:8080/api", false},
        {"", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SyncBrandsMacro::isTrustedApiBase(u8(c.base)), c.trusted) << c.base;
}

TEST(SyncBrandsRules, AliasesBecomeACompactJsonArray)
{
    // Aliases split on '|', each piece is trimmed of spaces and tabs and empty pieces are dropped.
    // With nothing left the result is empty, otherwise a compact JSON array with quotes and
    // backslashes escaped, e.g. " a | | b " gives ["a","b"].
    const struct {
        std::optional<QString> aliases;
        std::optional<QString> stored;
    } cases[] = {
        {std::nullopt, std::nullopt},
        {QString(), std::nullopt},
        {QStringLiteral(" | |\t|"), std::nullopt},
        {QStringLiteral(" a | | b "), QStringLiteral(R"(["a","b"])")},
        {u8("耐克|\tNike Air\t"), u8(R"(["耐克","Nike Air"])")},
        {QStringLiteral(R"(say "hi"|back\slash)"), QStringLiteral(R"(["say \"hi\"","back\\slash"])")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SyncBrandsMacro::aliasesJson(c.aliases), c.stored) << c.aliases.value_or("<none>").toStdString();
}
