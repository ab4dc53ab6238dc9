/*
 * Pins down the JSON helpers the program builds on. Parsing yields a document only for complete,
 * well-formed input, and an array can be checked for holding only objects. Objects convert to
 * variant maps, with nulls optionally replaced, single values render as text, and integers are
 * read exactly. Each test pairs literal inputs with expected results and shares no state with the
 * others.
 */
#include "core/json/Json.h"

#include <QJsonArray>

#include <gtest/gtest.h>

using namespace zd;

TEST(Json, TryParseGivesTheDocumentOrNothing)
{
    ASSERT_TRUE(json::tryParse(R"({"a": [1, "x"]})"));
    EXPECT_EQ(json::tryParse(R"({"a": [1, "x"]})")->object().value("a").toArray().size(), 2);
    EXPECT_TRUE(json::tryParse("[]")->isArray());
    // Empty text, an unclosed object, an unquoted key, a trailing comma and text after the
    // document each give nothing; the input is streamed so a failure names its case.
    for (const char *bad : {"", "{", "{a: 1}", "[1,]", "{\"a\": 1} trailing"})
        EXPECT_FALSE(json::tryParse(bad)) << bad;
}

TEST(Json, AllObjectsHoldsForEmptyArraysAndOnlyObjects)
{
    // An empty array passes, since it holds nothing that is not an object.
    EXPECT_TRUE(zd::json::allObjects(QJsonArray()));
    EXPECT_TRUE(zd::json::allObjects(QJsonArray{QJsonObject(), QJsonObject{{"a", 1}}}));
    EXPECT_FALSE(zd::json::allObjects(QJsonArray{QJsonObject(), QJsonArray()}));
    // A null element is not an object, so one null fails the check.
    EXPECT_FALSE(zd::json::allObjects(QJsonArray{QJsonValue()}));
}

TEST(Json, ToVariantReplacesNullsAtEveryDepthWhenAsked)
{
    const QJsonObject object = json::tryParse(R"({"n": null, "list": [null, 25.0, 2.5], "inner": {"m": null}})")->object();
    const QVariantMap plain = json::toVariantMap(object);
    EXPECT_FALSE(plain.value("n").isValid());
    // A whole number written as 25.0 comes back as a 64-bit integer, while 2.5 stays a double.
    EXPECT_EQ(plain.value("list").toList().at(1).typeId(), QMetaType::LongLong);
    EXPECT_EQ(plain.value("list").toList().at(2), QVariant(2.5));

    // With a replacement given, every null becomes it: at the top level, inside lists and inside
    // nested objects.
    const QVariantMap replaced = json::toVariantMap(object, QString(""));
    EXPECT_EQ(replaced.value("n"), QVariant(QString("")));
    EXPECT_EQ(replaced.value("list").toList().at(0), QVariant(QString("")));
    EXPECT_EQ(replaced.value("inner").toMap().value("m"), QVariant(QString("")));
}

TEST(Json, ValueTextWritesNumbersPlainly)
{
    // Whole doubles print with no fractional part (-3.0 gives -3), 0.1 prints as written, null
    // prints as null, and arrays print as compact JSON with no spaces.
    const std::pair<QJsonValue, const char *> cases[] = {
        {QJsonValue(QStringLiteral("x")), "x"},
        {QJsonValue(12), "12"},
        {QJsonValue(12.5), "12.5"},
        {QJsonValue(-3.0), "-3"},
        {QJsonValue(0.1), "0.1"},
        {QJsonValue(true), "true"},
        {QJsonValue(QJsonValue::Null), "null"},
        {QJsonArray{1, QStringLiteral("a")}, R"([1,"a"])"},
    };
    for (const auto &[value, expected] : cases)
        EXPECT_EQ(json::valueText(value), QString::fromUtf8(expected)) << expected;
}

TEST(Json, IntegersAreReadExactlyAndOnlyWhenWhole)
{
    const struct {
        const char *json;
        std::optional<qint64> value;
    } cases[] = {
        {"42", 42},
        {"-7", -7},
        {"1e3", 1000},
        {"9007199254740993", 9007199254740993LL}, // 2^53 + 1, beyond a double's whole numbers
        {"9223372036854775807", 9223372036854775807LL},
        {"9223372036854775808", std::nullopt},
        {"42.5", std::nullopt},
        {"\"42\"", std::nullopt},
        {"null", std::nullopt},
        {"true", std::nullopt},
    };
    for (const auto &c : cases) {
        // Each text is wrapped in brackets and element 0 is read. 9223372036854775807 reads
        // exactly, but one more gives nothing, as do 42.5, a string, null and true.
        const QJsonArray array = json::parseArray(QByteArray("[") + c.json + "]");
        EXPECT_EQ(json::toInteger(array.at(0)), c.value) << c.json;
    }
}
