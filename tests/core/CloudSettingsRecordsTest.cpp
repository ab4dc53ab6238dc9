/*
 * Checks how the cloud settings records decode and encode JSON. FlexDouble reads numbers leniently
 * inside UserSettingsResponse, while the other settings members and CategoryItem lists require
 * exact types. The tests also check that toJson output reads back as an equal record. Helpers turn
 * JSON text into values through zd::json::decodeDocument before the record decoders see them.
 */
#include "core/account/CategoryItem.h"
#include "core/account/FlexDouble.h"
#include "core/account/UserSettingsResponse.h"
#include "core/json/DecodingError.h"
#include "core/json/Json.h"
#include "support/TestPrinters.h"

#include <gtest/gtest.h>

#include <optional>

using zd::AnyCodable;
using zd::CategoryItem;
using zd::DecodingError;
using zd::FlexDouble;
using zd::UserSettingsResponse;

namespace {

// Turns a JSON literal into a QJsonValue; the bad-input tests rely on it also accepting a
// top-level array.
QJsonValue parse(const char *json)
{
    return zd::json::decodeDocument(QByteArray(json));
}

// The member `key` of `{"key": <json>}` decoded as a FlexDouble field.
std::optional<FlexDouble> markupFrom(const char *value)
{
    // Splices the literal in unquoted, so value must itself be JSON: 3 gives a number and "3" with
    // quotes gives text.
    const QByteArray body = QByteArray(R"({"price_markup_ebay":)") + value + '}';
    return UserSettingsResponse::fromJson(zd::json::decodeDocument(body)).price_markup_ebay;
}

} // namespace

// Worked cases: numbers and numeric text such as "3.0" or "0x10" read as values, 16 for the hex.
// Text with a leading space, a comma decimal, empty text, booleans, arrays and objects all read as
// 0.0 rather than failing.
TEST(CloudSettingsRecords, FlexDoubleTakesNumbersAndNumericTextAndGivesZeroForTheRest)
{
    const std::pair<const char *, double> cases[] = {
        {"3", 3.0},        {"3.25", 3.25},    {"-1", -1.0},     {R"("3")", 3.0},     {R"("3.0")", 3.0},
        {R"("0x10")", 16}, {R"("abc")", 0.0}, {R"(" 3")", 0.0}, {R"("2,5")", 0.0},   {R"("")", 0.0},
        {"true", 0.0},     {"false", 0.0},    {"[1]", 0.0},     {R"({"v":1})", 0.0},
    };
    for (const auto &[json, expected] : cases) {
        const std::optional<FlexDouble> value = markupFrom(json);
        // Every case, junk included, must give a present value; only null is read as absent.
        ASSERT_TRUE(value) << json;
        EXPECT_EQ(value->value, expected) << json;
    }
    // Inside the settings a null is an empty member; a lone null decodes like any non-number.
    EXPECT_EQ(markupFrom("null"), std::nullopt);
    // Called directly, FlexDouble::fromJson turns null into 0.0 but throws on an undefined value.
    EXPECT_EQ(FlexDouble::fromJson(QJsonValue(QJsonValue::Null)).value, 0.0);
    EXPECT_THROW(FlexDouble::fromJson(QJsonValue(QJsonValue::Undefined)), DecodingError);
}

// Mixes lenient and strict members: "3.5" and "x" in FlexDouble fields read as 3.5 and 0.0, the
// null markup stays empty, and the unknown key is dropped.
TEST(CloudSettingsRecords, SettingsDecodeEveryMemberAndIgnoreUnknownKeys)
{
    const UserSettingsResponse full = UserSettingsResponse::fromJson(parse(R"({
        "id": 12, "price_markup_aliexpress": 2.2, "price_markup_ebay": "3.5", "price_markup_etsy": 2,
        "price_markup_amazon": null, "min_price_usd": "x", "max_price_usd": 900.5,
        "enabled_categories": ["a", "b"], "extra_banned_brands": [], "platforms_enabled": ["ebay"],
        "task_defaults": {"task4": {"n": 5, "r": 0.5, "s": "x", "b": true, "z": null, "l": [1], "o": {}}},
        "install_dir": "/opt/z", "unknown": {"deep": [1, 2]}})"));
    UserSettingsResponse expected;
    expected.id = 12;
    expected.price_markup_aliexpress = FlexDouble{2.2};
    expected.price_markup_ebay = FlexDouble{3.5};
    expected.price_markup_etsy = FlexDouble{2.0};
    expected.min_price_usd = FlexDouble{0.0};
    expected.max_price_usd = FlexDouble{900.5};
    expected.enabled_categories = QStringList{QStringLiteral("a"), QStringLiteral("b")};
    expected.extra_banned_brands = QStringList{};
    expected.platforms_enabled = QStringList{QStringLiteral("ebay")};
    // Task defaults keep integers as qlonglong and also keep fractions as double, strings and
    // booleans; null, arrays and objects all become an empty AnyCodable.
    expected.task_defaults =
        UserSettingsResponse::TaskDefaults{{QStringLiteral("task4"),
                                            {{QStringLiteral("n"), AnyCodable(QVariant::fromValue<qlonglong>(5))},
                                             {QStringLiteral("r"), AnyCodable(QVariant(0.5))},
                                             {QStringLiteral("s"), AnyCodable(QVariant(QStringLiteral("x")))},
                                             {QStringLiteral("b"), AnyCodable(QVariant(true))},
                                             {QStringLiteral("z"), AnyCodable()},
                                             {QStringLiteral("l"), AnyCodable()},
                                             {QStringLiteral("o"), AnyCodable()}}}};
    expected.install_dir = QStringLiteral("/opt/z");
    EXPECT_EQ(full, expected);

    // An empty object decodes to the default record, with every member empty.
    EXPECT_EQ(UserSettingsResponse::fromJson(parse("{}")), UserSettingsResponse{});
}

// Unlike FlexDouble members, these throw on the wrong type. The rows give a text or fractional id,
// a list given as text or as an object or holding a number, a non-object task entry or task map, a
// numeric install_dir, and an array in place of the object.
TEST(CloudSettingsRecords, OneMistypedMemberFailsTheWholeSettings)
{
    const char *bad[] = {
        R"({"id": "7", "price_markup_ebay": 3})",
        R"({"id": 1.5})",
        R"({"enabled_categories": "a"})",
        R"({"extra_banned_brands": ["a", 1]})",
        R"({"platforms_enabled": {"ebay": true}})",
        R"({"task_defaults": {"task4": 5}})",
        R"({"task_defaults": [{"n": 1}]})",
        R"({"install_dir": 5})",
        R"([])",
    };
    for (const char *json : bad)
        EXPECT_THROW(UserSettingsResponse::fromJson(parse(json)), DecodingError) << json;
}

// Extra keys in an entry are ignored, but every listed member is required with its exact type, a
// null counts as a failure, and one non-object entry fails the whole list.
TEST(CloudSettingsRecords, CategoriesNeedEveryMemberAndOneBadEntryFailsTheList)
{
    const QList<CategoryItem> list = zd::json::decodeList<CategoryItem>(parse(R"([
        {"name": "手机壳", "l1": "数码", "search_terms": ["phone case", "壳"], "brand_safe": true, "enabled": false,
         "extra": 1},
        {"name": "Mugs", "l1": "Home", "search_terms": [], "brand_safe": false, "enabled": true}])"));
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0], (CategoryItem{QStringLiteral("手机壳"),
                                     QStringLiteral("数码"),
                                     {QStringLiteral("phone case"), QStringLiteral("壳")},
                                     true,
                                     false}));
    // id() returns the entry's name.
    EXPECT_EQ(list[1].id(), QStringLiteral("Mugs"));

    const char *bad[] = {
        R"([{"name": "a", "l1": "b", "search_terms": [], "enabled": true}])",
        R"([{"name": "a", "l1": "b", "search_terms": "x", "brand_safe": true, "enabled": true}])",
        R"([{"name": "a", "l1": "b", "search_terms": [], "brand_safe": true, "enabled": "true"}])",
        R"([{"name": 1, "l1": "b", "search_terms": [], "brand_safe": true, "enabled": true}])",
        R"([{"name": "a", "l1": null, "search_terms": [], "brand_safe": true, "enabled": true}])",
        R"([{"name": "ok", "l1": "b", "search_terms": [], "brand_safe": true, "enabled": true}, 5])",
    };
    for (const char *json : bad)
        EXPECT_THROW(zd::json::decodeList<CategoryItem>(parse(json)), DecodingError) << json;
}

// Empty members are left out, but an empty list that is set is written as []. 3.0 is written as 3,
// and keys come out sorted, as QJsonObject keeps them.
TEST(CloudSettingsRecords, EncodingLeavesEmptyMembersOutAndWritesNumbers)
{
    EXPECT_EQ(UserSettingsResponse{}.toJson(), QJsonObject());

    UserSettingsResponse settings;
    settings.price_markup_ebay = FlexDouble{3.0};
    settings.max_price_usd = FlexDouble{499.5};
    settings.platforms_enabled = QStringList{};
    settings.task_defaults =
        UserSettingsResponse::TaskDefaults{{QStringLiteral("t"),
                                            {{QStringLiteral("n"), AnyCodable(QVariant::fromValue<qlonglong>(2))},
                                             {QStringLiteral("f"), AnyCodable(QVariant(false))}}}};
    const QByteArray json = zd::json::compact(settings.toJson());
    EXPECT_EQ(json, QByteArray(R"({"max_price_usd":499.5,"platforms_enabled":[],"price_markup_ebay":3,)"
                               R"("task_defaults":{"t":{"f":false,"n":2}}})"));
    // What is written reads back as the same record.
    EXPECT_EQ(UserSettingsResponse::fromJson(settings.toJson()), settings);

    const CategoryItem item{QStringLiteral("a"), QStringLiteral("b"), {QStringLiteral("t")}, false, true};
    EXPECT_EQ(zd::json::compact(item.toJson()),
              QByteArray(R"({"brand_safe":false,"enabled":true,"l1":"b","name":"a","search_terms":["t"]})"));
    EXPECT_EQ(CategoryItem::fromJson(item.toJson()), item);
}
