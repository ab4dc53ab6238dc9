/*
 * Exercises the small parts of the task framework: FailureCollector's summary text, the TaskArgs
 * readers for loosely typed arguments, the messages of TaskError and describeError, and
 * TaskRegistry's replacement and ordering. Every test builds its inputs directly. Only the
 * describeError test opens a SQLite-backed ZadodeduvDB, and it does so in a temporary directory.
 */
#include "core/json/Json.h"
#include "core/store/ZadodeduvDB.h"
#include "tasks/FailureCollector.h"
#include "tasks/TaskArgs.h"
#include "tasks/TaskError.h"
#include "tasks/TaskRegistry.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace zd;

// The constructor argument caps how many messages are kept, but every note is counted. The suffix
// shows at most the first three kept messages, plus "(+N more)" where N counts the notes beyond
// the kept ones: with 10 notes and a cap of 5, N is 10 - 5 = 5.
TEST(FailureCollector, SuffixShowsThreeAndCountsBeyondCaptured)
{
    FailureCollector none(5);
    EXPECT_FALSE(none.hasFailures());
    EXPECT_EQ(none.summarySuffix(), QString());

    FailureCollector two(5);
    two.note(QStringLiteral("a"));
    two.note(QStringLiteral("b"));
    EXPECT_EQ(two.summarySuffix(), QStringLiteral(" First failures: a | b"));

    FailureCollector five(5);
    for (int i = 1; i <= 5; ++i)
        five.note(QStringLiteral("f%1").arg(i));
    // With exactly five notes all five are kept, so no "more" part appears even though only three
    // are shown.
    EXPECT_EQ(five.summarySuffix(), QStringLiteral(" First failures: f1 | f2 | f3"));
    five.note(QStringLiteral("f6"));
    EXPECT_EQ(five.summarySuffix(), QStringLiteral(" First failures: f1 | f2 | f3 (+1 more)"));
    for (int i = 7; i <= 10; ++i)
        five.note(QStringLiteral("f%1").arg(i));
    EXPECT_EQ(five.summarySuffix(), QStringLiteral(" First failures: f1 | f2 | f3 (+5 more)"));
    // joined uses every kept message, which here is five, not the three shown in the suffix.
    EXPECT_EQ(five.joined(QStringLiteral(" || ")), QStringLiteral("f1 || f2 || f3 || f4 || f5"));

    // A cap of 0 keeps no text, yet hasFailures still reports true while the suffix stays empty.
    FailureCollector zero(0);
    zero.note(QStringLiteral("x"));
    EXPECT_TRUE(zero.hasFailures());
    EXPECT_EQ(zero.summarySuffix(), QString());
}

struct CountCase {
    QVariant value; // invalid QVariant: key missing
    qint64 expected;
};

// count(args, key, default, floor) accepts integer values and strings of optional-minus digits,
// and raises anything below the floor up to the floor (0 and -3 both give 1). Non-integral
// numbers, bools, non-digit text, a leading space and a missing key all give the default of 10.
TEST(TaskArgs, CountReadsIntegersAndDigitsWithFloor)
{
    const CountCase cases[] = {
        {QVariant::fromValue<qlonglong>(25), 25}, {QStringLiteral("25"), 25}, {QVariant::fromValue<qlonglong>(0), 1},
        {QVariant::fromValue<qlonglong>(-3), 1},  {QStringLiteral("0"), 1},   {QStringLiteral("-3"), 1},
        {QStringLiteral("abc"), 10},              {QStringLiteral("5.5"), 10}, {5.5, 10},
        {QVariant(), 10},                         {true, 10},                  {QStringLiteral(" 7"), 10},
        {QVariant(int(7)), 7},
    };
    for (const auto &c : cases) {
        QVariantMap args;
        if (c.value.isValid())
            args.insert(QStringLiteral("limit"), c.value);
        // An invalid QVariant in a case means the key is left out of the map entirely, which tests
        // the missing-key path rather than a null value.
        EXPECT_EQ(args::count(args, QStringLiteral("limit"), 10, 1), c.expected) << c.value.toString().toStdString();
    }
    // JSON arguments: 25.0 arrives as an integer, 5.5 does not.
    const auto json = json::toVariantMap(json::parseObject(R"({"a":25.0,"b":5.5,"c":"7"})"));
    EXPECT_EQ(args::count(json, QStringLiteral("a"), 10, 1), 25);
    EXPECT_EQ(args::count(json, QStringLiteral("b"), 10, 1), 10);
    EXPECT_EQ(args::count(json, QStringLiteral("c"), 10, 1), 7);
    // With a floor of 0, a negative -2 becomes 0, so the floor is a lower clamp and not a fixed
    // minimum of 1.
    EXPECT_EQ(args::count({{QStringLiteral("h"), QVariant::fromValue<qlonglong>(-2)}}, QStringLiteral("h"), 24, 0), 0);
}

// flagOffByDefault is true only for the bool true or text equal to "true" in any case, so "yes"
// and the integer 1 stay false. flagOnByDefault mirrors this and is false only for false or
// "false". text yields a value only for a non-null string and never converts numbers.
TEST(TaskArgs, FlagsAndTexts)
{
    auto off = [](QVariant v) { return args::flagOffByDefault({{QStringLiteral("k"), v}}, QStringLiteral("k")); };
    auto on = [](QVariant v) { return args::flagOnByDefault({{QStringLiteral("k"), v}}, QStringLiteral("k")); };
    EXPECT_TRUE(off(true));
    EXPECT_TRUE(off(QStringLiteral("TRUE")));
    EXPECT_FALSE(off(QStringLiteral("yes")));
    EXPECT_FALSE(off(QVariant::fromValue<qlonglong>(1)));
    EXPECT_FALSE(args::flagOffByDefault({}, QStringLiteral("k")));

    EXPECT_FALSE(on(false));
    EXPECT_FALSE(on(QStringLiteral("False")));
    EXPECT_TRUE(on(QStringLiteral("no")));
    EXPECT_TRUE(on(QVariant::fromValue<qlonglong>(0)));
    EXPECT_TRUE(args::flagOnByDefault({}, QStringLiteral("k")));

    EXPECT_EQ(args::text({{QStringLiteral("k"), QStringLiteral("shoes")}}, QStringLiteral("k")), QStringLiteral("shoes"));
    EXPECT_FALSE(args::text({{QStringLiteral("k"), QString()}}, QStringLiteral("k")));
    EXPECT_FALSE(args::text({{QStringLiteral("k"), QVariant::fromValue<qlonglong>(3)}}, QStringLiteral("k")));
    EXPECT_FALSE(args::text({}, QStringLiteral("k")));
}

// Each factory gives a user-facing description and a describe() form written like a call, with
// labelled, quoted arguments; cancelled has no arguments and so no parentheses. describeError on a
// TaskError returns the same text as describe().
TEST(TaskError, DescriptionsAndDescriptiveForms)
{
    struct Case {
        TaskError error;
        const char *description;
        const char *descriptive;
    };
    const Case cases[] = {
        {TaskError::missingArgument(QStringLiteral("id")), "Missing required argument: id", R"(missingArgument(name: "id"))"},
        {TaskError::invalidArgument(QStringLiteral("target"), QStringLiteral("must be ebay")),
         "Invalid target — must be ebay", R"(invalidArgument(name: "target", reason: "must be ebay"))"},
        {TaskError::dbUnreachable(QStringLiteral("refused")),
         "Can't reach the product_sources MySQL DB: refused. Check MySQL is running and Settings → DB credentials are correct.",
         R"(dbUnreachable(underlying: "refused"))"},
        {TaskError::externalAPIFailure(QStringLiteral("deepseek"), 401, QStringLiteral("{\"error\":\"bad key\"}")),
         "deepseek returned HTTP 401.", R"(externalAPIFailure(provider: "deepseek", status: 401, body: "{\"error\":\"bad key\"}"))"},
        {TaskError::credentialMissing(QStringLiteral("etsy")), "No etsy credential found in Keychain. Open Settings to add one.",
         R"(credentialMissing(serviceName: "etsy"))"},
        {TaskError::dataMissing(QStringLiteral("no rate")), "Data missing: no rate", R"(dataMissing(reason: "no rate"))"},
        {TaskError::cancelled(), "Cancelled by user.", "cancelled"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.error.description(), QString::fromUtf8(c.description));
        EXPECT_EQ(c.error.describe(), QString::fromUtf8(c.descriptive));
        EXPECT_EQ(describeError(c.error), QString::fromUtf8(c.descriptive));
    }
}

// For other error kinds describeError prefixes the kind: the store's error shows its type and code
// before the SQLite message, a std::runtime_error shows its class name, and Cancelled is just its
// name.
TEST(TaskError, DescriptiveFormsOfOtherErrors)
{
    QTemporaryDir dir;
    ZadodeduvDB store(dir.filePath(QStringLiteral("t.sqlite")));
    try {
        store.query(QStringLiteral("SELECT missing_col FROM sqlite_master"));
        FAIL();
    } catch (const std::exception &e) {
        const QString text = describeError(e);
        EXPECT_TRUE(text.startsWith(QStringLiteral("ZadodeduvDB(code: 1): SQLite prepare rc=1: no such column: missing_col")))
            << text.toStdString();
    }
    EXPECT_EQ(describeError(std::runtime_error("boom")), QStringLiteral("std::runtime_error: boom"));
    EXPECT_EQ(describeError(Cancelled()), QStringLiteral("Cancelled"));
    const Cancelled cancelled;
    const std::exception &asException = cancelled;
    // Cancelled derives from std::exception but not from zd::Error, so code that catches zd::Error
    // does not catch a cancellation.
    EXPECT_EQ(dynamic_cast<const Error *>(&asException), nullptr); // distinct kinds
}

namespace {
// Minimal TaskMacro that only carries an id and a description; run ignores its arguments and
// returns a default TaskResult.
class FakeMacro : public TaskMacro {
public:
    FakeMacro(QString id, QString description) : id_(std::move(id)), description_(std::move(description)) {}
    QString id() const override { return id_; }
    QString description() const override { return description_; }
    TaskResult run(const QVariantMap &, const TaskProgressFn &, std::stop_token) const override { return {}; }

private:
    QString id_, description_;
};
} // namespace

// Registering a second macro under an id already present replaces the first, so count stays at 2.
// all() returns (id, description) pairs sorted by id, and get matches ids case-sensitively,
// returning nullptr when nothing matches.
TEST(TaskRegistry, ReplacesByIdAndListsSorted)
{
    TaskRegistry registry;
    EXPECT_TRUE(registry.all().empty());
    EXPECT_EQ(registry.get(QStringLiteral("b-task")), nullptr);
    registry.registerMacro(std::make_shared<FakeMacro>(QStringLiteral("b-task"), QStringLiteral("first b")));
    registry.registerMacro(std::make_shared<FakeMacro>(QStringLiteral("a-task"), QStringLiteral("a")));
    registry.registerMacro(std::make_shared<FakeMacro>(QStringLiteral("b-task"), QStringLiteral("second b")));
    EXPECT_EQ(registry.count(), 2);
    const auto all = registry.all();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0], std::make_pair(QStringLiteral("a-task"), QStringLiteral("a")));
    EXPECT_EQ(all[1], std::make_pair(QStringLiteral("b-task"), QStringLiteral("second b")));
    EXPECT_EQ(registry.get(QStringLiteral("B-task")), nullptr);
    EXPECT_EQ(registry.get(QStringLiteral("b-task"))->description(), QStringLiteral("second b"));
}
