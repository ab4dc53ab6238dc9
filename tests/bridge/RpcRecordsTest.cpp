/*
 * Checks the JSON records exchanged over the extension RPC: the ordered method table, how params
 * encode into request bodies, and how envelopes, results and the health body decode. Writes are
 * compared as parsed JSON objects, so key order does not matter. Reads are checked for which
 * shapes throw DecodingError, and RecordRead also checks the kind and dotted path the error
 * carries. Decoding goes from the envelope to its result type's read, then into nested records and
 * lists, which is why error paths look like result[1].tabId.
 */
#include "bridge/InChromeHealth.h"
#include "bridge/RpcEnvelope.h"
#include "bridge/RpcMethods.h"
#include "bridge/RpcParams.h"
#include "bridge/RpcResults.h"

#include <QJsonDocument>
#include <QList>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace zd;
using namespace zd::inchrome;

namespace {

// Invalid JSON gives a null document whose object() is empty, so tests that need a parse failure
// pass raw bytes to read instead.
QJsonObject parsed(const QByteArray &json)
{
    return QJsonDocument::fromJson(json).object();
}

TEST(RpcMethodsTable, ElevenNamesInTheirOrder)
{
    // all() is compared as an ordered list, and contains matches case-sensitively against these
    // eleven names only.
    EXPECT_EQ(RpcMethods::all(),
              (QStringList{"daemon_status", "list_open_tabs", "snapshot", "click", "open_url", "type", "eval",
                           "find_by_text", "click_by_text", "fill_submit", "computer"}));
    EXPECT_TRUE(RpcMethods::contains("click_by_text"));
    EXPECT_FALSE(RpcMethods::contains("Click"));
    EXPECT_FALSE(RpcMethods::contains("navigate"));
}

struct WriteCase {
    const char *name;
    // Kept as a factory so that make runs inside the loop, under the case's trace.
    std::function<RpcBody()> body;
    const char *expected; // the same JSON value, key order aside
};

// Required fields are always written and optional ones only when set, never as null. A set false
// value is still written, as with submit; tabs without a filter give an empty params object.
TEST(RpcParamsWrite, RequiredAlwaysOptionalOnlyWhenSetNeverNull)
{
    const QList<WriteCase> cases = {
        {"tabs without a filter", [] { return RpcBody::make("list_open_tabs", UrlContainsParams{}); },
         R"({"method":"list_open_tabs","params":{}})"},
        {"tabs with a filter", [] { return RpcBody::make("list_open_tabs", UrlContainsParams{"etsy"}); },
         R"({"method":"list_open_tabs","params":{"urlContains":"etsy"}})"},
        {"open without a tab", [] { return RpcBody::make("open_url", OpenUrlParams{"https://a.example", {}}); },
         R"({"method":"open_url","params":{"url":"https://a.example"}})"},
        {"open in a tab", [] { return RpcBody::make("open_url", OpenUrlParams{"https://a.example", 12}); },
         R"({"method":"open_url","params":{"url":"https://a.example","tabId":12}})"},
        {"type writes submit false", [] { return RpcBody::make("type", TypeParams{3, "#q", "shoes", false}); },
         R"({"method":"type","params":{"tabId":3,"selector":"#q","text":"shoes","submit":false}})"},
        {"fill by label",
         [] {
             FillSubmitParams p;
             p.tabId = 4;
             p.nearLabel = "Price";
             p.value = "9.99";
             p.submitText = "Save";
             return RpcBody::make("fill_submit", p);
         },
         R"({"method":"fill_submit","params":{"tabId":4,"nearLabel":"Price","value":"9.99","submitText":"Save"}})"},
        {"click by text",
         [] { return RpcBody::make("click_by_text", ClickByTextParams{5, "Next", {}, 2, {}}); },
         R"({"method":"click_by_text","params":{"tabId":5,"text":"Next","nth":2}})"},
        {"screenshot",
         [] {
             ComputerAction a;
             a.tabId = 6;
             a.action = "screenshot";
             return RpcBody::make("computer", a);
         },
         R"({"method":"computer","params":{"tabId":6,"action":"screenshot"}})"},
        {"click at a point",
         [] {
             ComputerAction a;
             a.tabId = 6;
             a.action = "left_click";
             a.coordinate = QList<double>{120, 45.5};
             // scroll_amount is written alongside a click, so the encoder does not filter fields
             // by action.
             a.scroll_amount = 3;
             return RpcBody::make("computer", a);
         },
         R"({"method":"computer","params":{"tabId":6,"action":"left_click","coordinate":[120,45.5],"scroll_amount":3}})"},
        {"eval", [] { return RpcBody::make("eval", EvalParams{7, "document.title"}); },
         R"({"method":"eval","params":{"tabId":7,"expression":"document.title"}})"},
        {"snapshot and click", [] { return RpcBody::make("click", ClickParams{8, "a.next"}); },
         R"({"method":"click","params":{"tabId":8,"selector":"a.next"}})"},
    };
    for (const WriteCase &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray json = c.body().toJson();
        // Any set-but-empty optional written as null would show up here.
        EXPECT_FALSE(json.contains("null"));
        EXPECT_EQ(parsed(json), parsed(c.expected)) << json.toStdString();
    }
    // Compared as raw bytes, so compact output and method before params are fixed here, unlike the
    // parsed comparisons above.
    EXPECT_EQ(RpcBody::make("snapshot", SnapshotParams{9}).toJson(), R"({"method":"snapshot","params":{"tabId":9}})");
}

// NaN and infinity have no JSON number form, so make must throw RecordEncodeError before any body
// exists; end_coordinate is checked as well as coordinate.
TEST(RpcParamsWrite, CoordinateThatIsNotFiniteFailsBeforeSending)
{
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        ComputerAction a;
        a.tabId = 1;
        a.action = "left_click_drag";
        a.coordinate = QList<double>{1, 2};
        a.end_coordinate = QList<double>{bad, 2};
        EXPECT_THROW(RpcBody::make("computer", a), RecordEncodeError);
    }
}

TEST(RpcEnvelopeRead, OkResultAndErrorRules)
{
    using Envelope = InChromeRpcEnvelope<ClickResult>;
    // Unknown keys such as extra are ignored.
    const Envelope success = Envelope::read(R"({"ok":true,"result":{"clicked":"Next","extra":1}})");
    EXPECT_TRUE(success.ok);
    ASSERT_TRUE(success.result);
    EXPECT_EQ(success.result->clicked, "Next");
    EXPECT_FALSE(success.error);

    // Success without a result, or failure without an error, still reads; the matching optional
    // just stays empty.
    for (const char *body : {R"({"ok":true})", R"({"ok":true,"result":null})", R"({"ok":false})"}) {
        const Envelope e = Envelope::read(body);
        EXPECT_FALSE(e.result) << body;
        EXPECT_FALSE(e.error) << body;
    }
    // A failure may carry a null result next to its error.
    const Envelope failure = Envelope::read(R"({"ok":false,"error":"No tab with id: 5","result":null})");
    EXPECT_FALSE(failure.ok);
    EXPECT_EQ(failure.error, std::optional<QString>("No tab with id: 5"));

    // ok must be present and a real boolean, error must be a string, and the body must be a JSON
    // object. A present result must decode as ClickResult, so an empty object, which lacks
    // clicked, fails, and so does a bare string.
    for (const char *body : {R"({"ok":"true"})", R"({"result":{"clicked":"x"}})", R"({"ok":null})",
                             R"({"ok":false,"error":5})", "not json", "[1]", R"({"ok":true,"result":{}})",
                             R"({"ok":true,"result":"clicked"})"})
        EXPECT_THROW(Envelope::read(body), DecodingError) << body;
}

struct ResultCase {
    const char *name;
    // A deferred decode, so each case runs under its trace and both outcomes are checked the same
    // way.
    std::function<void()> read;
    bool reads;
};

TEST(RpcResultsRead, RequiredOptionalAndWrongTypes)
{
    const auto readAs = [](auto tag, const char *json) {
        // The tag value serves only for its type; decltype(tag)::read picks that record's static
        // read, and the returned lambda defers decoding until the loop calls it.
        return [json] { decltype(tag)::read(QJsonValue(parsed(json))); };
    };
    // tabId must be an integral number, so 25.0 passes while 1.5, text and null fail. Optional
    // fields accept null or absence but not a wrong type. FillSubmitResult requires nothing. A
    // coordinate of three numbers passes, but text elements fail. scroll_amount must be integral.
    const QList<ResultCase> cases = {
        {"tab with only its id", readAs(Tab{}, R"({"tabId":1})"), true},
        {"tab with nulls", readAs(Tab{}, R"({"tabId":1,"url":null,"title":null,"active":null})"), true},
        {"tab with an integral float id", readAs(Tab{}, R"({"tabId":25.0})"), true},
        {"tab id with a fraction", readAs(Tab{}, R"({"tabId":1.5})"), false},
        {"tab id as text", readAs(Tab{}, R"({"tabId":"1"})"), false},
        {"tab id null", readAs(Tab{}, R"({"tabId":null})"), false},
        {"tab url of the wrong type", readAs(Tab{}, R"({"tabId":1,"url":5})"), false},
        {"type result empty", readAs(TypeResult{}, "{}"), false},
        {"type result whole", readAs(TypeResult{}, R"({"typed":"abc","length":3})"), true},
        {"click without clicked", readAs(ClickResult{}, R"({"ok":true})"), false},
        {"click by text without matchCount", readAs(ClickByTextResult{}, R"({"clicked":"Save"})"), false},
        {"click by text with a bad snapshot",
         readAs(ClickByTextResult{}, R"({"clicked":"Save","matchCount":1,"afterSnapshot":{"dialogOpen":"yes"}})"),
         false},
        {"fill submit empty", readAs(FillSubmitResult{}, "{}"), true},
        {"open url without tab", readAs(OpenUrlResult{}, R"({"url":"x"})"), false},
        {"snapshot", readAs(SnapshotResult{}, R"({"snapshot":"tree"})"), true},
        {"eval without value", readAs(EvalResult{}, R"({"val":1})"), false},
        {"computer coordinate of text", readAs(ComputerResult{}, R"({"coordinate":["a"]})"), false},
        {"computer coordinate of three", readAs(ComputerResult{}, R"({"coordinate":[1,2,3]})"), true},
        {"computer scroll amount float", readAs(ComputerResult{}, R"({"scroll_amount":1.5})"), false},
    };
    for (const ResultCase &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.reads) {
            EXPECT_NO_THROW(c.read());
        } else {
            EXPECT_THROW(c.read(), DecodingError);
        }
    }
}

TEST(RpcResultsRead, FieldsOfNestedAndListResults)
{
    const auto envelope = InChromeRpcEnvelope<QList<Tab>>::read(
        R"({"ok":true,"result":[{"tabId":1,"url":"https://a","title":"A","active":true,"windowId":9},{"tabId":2}]})");
    ASSERT_TRUE(envelope.result);
    ASSERT_EQ(envelope.result->size(), 2);
    EXPECT_EQ(envelope.result->at(0), (Tab{1, "https://a", "A", true, 9}));
    // The second tab's missing optionals stay empty.
    EXPECT_EQ(envelope.result->at(1), (Tab{2, {}, {}, {}, {}}));
    // An absent active is not equal to false, since an empty optional differs from one holding
    // false.
    EXPECT_NE(envelope.result->at(1), (Tab{2, {}, {}, false, {}}));
    // One bad element, here the second tab without tabId, fails the whole list.
    EXPECT_THROW(InChromeRpcEnvelope<QList<Tab>>::read(R"({"ok":true,"result":[{"tabId":1},{"url":"x"}]})"),
                 DecodingError);

    const ClickByTextResult click = ClickByTextResult::read(QJsonValue(
        parsed(R"({"clicked":"Save","matchCount":2,"afterSnapshot":{"dialogOpen":true,"dialogText":"Sure?"}})")));
    EXPECT_EQ(click.matchCount, 2);
    ASSERT_TRUE(click.afterSnapshot);
    EXPECT_EQ(click.afterSnapshot->dialogOpen, std::optional<bool>(true));
    EXPECT_EQ(click.afterSnapshot->dialogText, std::optional<QString>("Sure?"));
    // Snapshot fields absent from the JSON stay empty.
    EXPECT_FALSE(click.afterSnapshot->title);

    const ComputerResult shot = ComputerResult::read(
        QJsonValue(parsed(R"({"ok":true,"screenshot":"iVBOR","mimeType":"image/png","coordinate":[3,4.5]})")));
    EXPECT_EQ(shot.screenshot, std::optional<QString>("iVBOR"));
    EXPECT_EQ(shot.coordinate, (std::optional<QList<double>>(QList<double>{3, 4.5})));
}

TEST(RpcResultsRead, EvalValueOfAnyKind)
{
    // Wraps a raw JSON literal in a full success envelope; .result-> relies on every literal
    // decoding.
    const auto value = [](const char *json) {
        return InChromeRpcEnvelope<EvalResult>::read(QByteArray(R"({"ok":true,"result":{"value":)") + json + "}}")
            .result->value;
    };
    // null turns into an empty QString, not an invalid QVariant. Integral numbers, 25.0 included,
    // become qlonglong and others double. Arrays and objects convert element by element under the
    // same rules.
    EXPECT_EQ(value("null"), QVariant(QString("")));
    EXPECT_EQ(value("null").typeId(), QMetaType::QString);
    EXPECT_EQ(value("25.0").typeId(), QMetaType::LongLong);
    EXPECT_EQ(value("42"), QVariant(qlonglong(42)));
    EXPECT_EQ(value("2.5"), QVariant(2.5));
    EXPECT_EQ(value("\"abc\""), QVariant(QString("abc")));
    EXPECT_EQ(value("true"), QVariant(true));
    EXPECT_EQ(value(R"([1,"a",null])"), (QVariant(QVariantList{qlonglong(1), QString("a"), QString("")})));
    const QVariantMap map = value(R"({"rows":[{"n":1}],"next":null})").toMap();
    // QVariantMap keeps its keys sorted, so next comes before rows whatever the input order.
    EXPECT_EQ(map.keys(), (QStringList{"next", "rows"}));
    EXPECT_EQ(map.value("next"), QVariant(QString("")));
    EXPECT_EQ(map.value("rows").toList().at(0).toMap().value("n"), QVariant(qlonglong(1)));
}

// other is an unknown key the reader must skip; peers and livePeers are present but not checked.
const char kHealth[] = R"({"ok":true,"daemonVersion":"0.1.0",
    "extension":{"connected":true,"connectedSinceMs":1234,"pendingCalls":2,"peers":1,"livePeers":1},
    "methods":["daemon_status","list_open_tabs"],"other":{}})";

TEST(InChromeHealthRead, ReadsTheHealthBody)
{
    const InChromeHealth health = InChromeHealth::read(QByteArray(kHealth));
    EXPECT_TRUE(health.ok);
    EXPECT_EQ(health.daemonVersion, "0.1.0");
    EXPECT_TRUE(health.extensionStatus.connected);
    EXPECT_EQ(health.extensionStatus.connectedSinceMs, std::optional<qint64>(1234));
    EXPECT_EQ(health.extensionStatus.pendingCalls, 2);
    EXPECT_EQ(health.methods, (QStringList{"daemon_status", "list_open_tabs"}));

    // A null connectedSinceMs and a missing one both give an empty optional.
    for (const char *extension : {R"({"connected":false,"connectedSinceMs":null,"pendingCalls":0})",
                                  R"({"connected":false,"pendingCalls":0})"}) {
        QJsonObject body = parsed(kHealth);
        body.insert("extension", parsed(extension));
        EXPECT_FALSE(InChromeHealth::read(QJsonValue(body)).extensionStatus.connectedSinceMs) << extension;
    }
}

TEST(InChromeHealthRead, MissingPartsFailTheWholeBody)
{
    // Each of the four top-level keys is required, so dropping any one fails the whole body.
    for (const char *key : {"ok", "daemonVersion", "extension", "methods"}) {
        QJsonObject body = parsed(kHealth);
        body.remove(key);
        EXPECT_THROW(InChromeHealth::read(QJsonValue(body)), DecodingError) << key;
    }
    QJsonObject body = parsed(kHealth);
    body.insert("methods", QJsonArray{"daemon_status", 3});
    EXPECT_THROW(InChromeHealth::read(QJsonValue(body)), DecodingError);
    EXPECT_THROW(InChromeHealth::read(QByteArray("<html>")), DecodingError);
}

// The path starts at the top-level key, joins members with dots and puts list indices in brackets;
// input that is not JSON has an empty path. A null tabId is ValueNotFound, which differs from a
// missing key (KeyNotFound) and a wrong type (TypeMismatch).
TEST(RecordRead, TheErrorNamesTheMemberAndWhatWentWrong)
{
    struct Case {
        const char *name;
        std::function<void()> read;
        DecodingError::Kind kind;
        const char *path;
    };
    const QByteArray health = R"({"ok":true,"daemonVersion":"1","methods":[],"extension":)";
    const Case cases[] = {
        {"nested member of the wrong type",
         [&] { InChromeHealth::read(health + R"({"connected":"yes","pendingCalls":0}})"); },
         DecodingError::TypeMismatch, "extension.connected"},
        {"nested member missing", [&] { InChromeHealth::read(health + R"({"connected":true}})"); },
         DecodingError::KeyNotFound, "extension.pendingCalls"},
        {"list element",
         [] {
             InChromeHealth::read(QByteArray(
                 R"({"ok":true,"daemonVersion":"1","extension":{"connected":true,"pendingCalls":0},"methods":["a",3]})"));
         },
         DecodingError::TypeMismatch, "methods[1]"},
        {"result list element",
         [] { InChromeRpcEnvelope<QList<Tab>>::read(R"({"ok":true,"result":[{"tabId":1},{"tabId":null}]})"); },
         DecodingError::ValueNotFound, "result[1].tabId"},
        {"snapshot after an action",
         [] {
             InChromeRpcEnvelope<ClickByTextResult>::read(
                 R"({"ok":true,"result":{"clicked":"a","matchCount":1,"afterSnapshot":{"url":7}}})");
         },
         DecodingError::TypeMismatch, "result.afterSnapshot.url"},
        {"not JSON", [] { InChromeRpcEnvelope<ClickResult>::read("<html>"); }, DecodingError::DataCorrupted, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.read();
            // Reaching this line means read returned without throwing.
            ADD_FAILURE() << "read";
        } catch (const DecodingError &e) {
            EXPECT_EQ(e.kind(), c.kind);
            EXPECT_EQ(e.path(), QString::fromLatin1(c.path));
        }
    }
}

// Equality compares methods in order and counts an emptied optional as a difference.
TEST(InChromeHealthRead, EqualityIncludesTheOrderOfMethods)
{
    const InChromeHealth a = InChromeHealth::read(QByteArray(kHealth));
    InChromeHealth b = a;
    EXPECT_EQ(a, b);
    b.methods = {"list_open_tabs", "daemon_status"};
    EXPECT_NE(a, b);
    b = a;
    b.extensionStatus.connectedSinceMs.reset();
    EXPECT_NE(a, b);
}

} // namespace
