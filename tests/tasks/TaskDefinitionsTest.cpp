/*
 * Checks how task and pipeline definitions are read from and written to JSON, and how they are
 * turned into the runnable form. Each type's fromJson and toJson must round-trip to an equal
 * value. A wrong type or a missing field makes decoding throw DecodingError, and through
 * json::decodeList one bad element makes the whole list fail. PipelineDef::create builds a new
 * pipeline whose name comes from its display name and whose id is a fresh upper-case UUID.
 * toLocalTaskDef maps both system and custom tasks to LocalTaskDef, and for system tasks it picks
 * the platform from the category and projectDir.
 */
#include "core/json/DecodingError.h"
#include "support/TestPrinters.h"
#include "tasks/CustomTask.h"
#include "tasks/PipelineDef.h"
#include "tasks/SystemTaskDef.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace zd {
namespace {

// Invalid JSON, or a top-level array, gives an empty QJsonObject here rather than an error, so the
// tests must pass well-formed object text.
QJsonObject parse(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// The unknown "extra" key is part of the good task, so the strict decoding checked below accepts
// keys it does not know and rejects only wrong or missing known ones.
const char *const kTask = R"({"name": "task4-translate", "type": "script", "category": "source_pipeline",
    "displayName": "翻译转换", "description": "Translate titles", "script": "dist/tasks/task4-translate.js",
    "projectDir": "1688_scrapper", "order": 4, "extra": true,
    "options": [{"name": "limit", "flag": "--limit", "type": "number", "description": "数量"}]})";

TEST(TaskDefinitions, SystemTaskDecodesStrictlyAndRoundTrips)
{
    const SystemTaskDef task = SystemTaskDef::fromJson(parse(kTask));
    EXPECT_EQ(task.name, QStringLiteral("task4-translate"));
    EXPECT_EQ(task.order, 4);
    ASSERT_EQ(task.options.size(), 1);
    EXPECT_EQ(task.options[0].flag, QStringLiteral("--limit"));
    EXPECT_EQ(SystemTaskDef::fromJson(task.toJson()), task);

    // Each of these makes the whole list fail, whatever the other elements hold.
    const QList<std::function<void(QJsonObject &)>> faults{
        [](QJsonObject &o) { o.insert(QStringLiteral("order"), QStringLiteral("4")); },
        [](QJsonObject &o) { o.insert(QStringLiteral("order"), 4.5); },
        [](QJsonObject &o) { o.remove(QStringLiteral("options")); },
        [](QJsonObject &o) { o.remove(QStringLiteral("displayName")); },
        [](QJsonObject &o) { o.insert(QStringLiteral("type"), QJsonValue()); },
        [](QJsonObject &o) {
            // An option that has only a name, with no flag, type or description, is enough to
            // reject the task that holds it.
            o.insert(QStringLiteral("options"), QJsonArray{QJsonObject{{"name", "limit"}}});
        },
    };
    // The good task comes first in each list, so the throw shows that a later bad element fails
    // the whole decodeList call rather than being skipped.
    for (const auto &fault : faults) {
        QJsonObject bad = parse(kTask);
        fault(bad);
        EXPECT_THROW(json::decodeList<SystemTaskDef>(QJsonArray{parse(kTask), bad}), DecodingError)
            << QJsonDocument(bad).toJson().toStdString();
    }
}

// Step args must be a JSON object whose values are all strings: the number 5 and an array are both
// rejected, and the same rejection carries up through PipelineDef::fromJson when the step is
// nested in steps.
TEST(TaskDefinitions, StepArgumentsMustBeTexts)
{
    const PipelineStep step = PipelineStep::fromJson(
        parse(R"({"id": "s1", "task": "ebay-list", "args": {"limit": "5", "dry-run": "true"}})"));
    EXPECT_EQ(step.args, (QMap<QString, QString>{{"limit", "5"}, {"dry-run", "true"}}));
    EXPECT_EQ(PipelineStep::fromJson(step.toJson()), step);
    EXPECT_THROW(PipelineStep::fromJson(parse(R"({"id": "s1", "task": "t", "args": {"limit": 5}})")), DecodingError);
    EXPECT_THROW(PipelineStep::fromJson(parse(R"({"id": "s1", "task": "t", "args": ["5"]})")), DecodingError);
    EXPECT_THROW(PipelineDef::fromJson(parse(R"({"id": "p", "name": "n", "displayName": "d", "type": "custom",
        "description": "", "steps": [{"id": "s1", "task": "t", "args": {"limit": 5}}]})")),
                 DecodingError);
}

// The name is lower-cased with spaces turned to hyphens, the type is fixed to "custom", and the id
// must match the upper-case 8-4-4-4-12 hex UUID pattern.
TEST(TaskDefinitions, NewPipelineIsNamedFromItsDisplayName)
{
    const PipelineStep step{QStringLiteral("s1"), QStringLiteral("task1-discover"), {}};
    const PipelineDef pipeline = PipelineDef::create(QStringLiteral("Daily Sourcing"), QStringLiteral("每天"), {step});
    EXPECT_EQ(pipeline.name, QStringLiteral("daily-sourcing"));
    EXPECT_EQ(pipeline.type, QStringLiteral("custom"));
    EXPECT_EQ(pipeline.displayName, QStringLiteral("Daily Sourcing"));
    EXPECT_EQ(pipeline.steps, QList<PipelineStep>{step});
    static const QRegularExpression uuid(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    EXPECT_TRUE(uuid.match(pipeline.id).hasMatch()) << pipeline.id.toStdString();
    // A second create gives a different id, so ids are generated per call and not derived from the
    // name.
    EXPECT_NE(PipelineDef::create(QStringLiteral("x"), {}, {}).id, pipeline.id);
    // Only U+0020 becomes a hyphen, each one; case maps without the locale.
    EXPECT_EQ(PipelineDef::create(QStringLiteral("A  B\tÉtape İ"), {}, {}).name, QStringLiteral("a--b\tétape-i̇"));
    EXPECT_EQ(PipelineDef::fromJson(pipeline.toJson()), pipeline);
}

// A system task's LocalTaskDef takes its description from displayName, not from the task's own
// description field.
TEST(TaskDefinitions, ConversionToTheRunnableForm)
{
    SystemTaskDef task = SystemTaskDef::fromJson(parse(kTask));
    LocalTaskDef local = task.toLocalTaskDef();
    EXPECT_EQ(local.platform, QStringLiteral("1688"));
    EXPECT_EQ(local.description, QStringLiteral("翻译转换"));
    EXPECT_EQ(local.projectDir, QStringLiteral("1688_scrapper"));
    EXPECT_EQ(local.options, (QList<TaskOption>{{"limit", "--limit", "number", "数量"}}));

    struct Case {
        const char *category;
        const char *projectDir;
        const char *platform;
    } cases[] = {{"platform_export", "etsy", "etsy"},
                 {"utility", "ebay", "ebay"},
                 {"Source_Pipeline", "1688_scrapper", "1688_scrapper"}};
    // Only the exact category "source_pipeline" maps to platform "1688". Any other category,
    // including "Source_Pipeline" with different case, uses projectDir as the platform.
    for (const Case &c : cases) {
        task.category = QString::fromLatin1(c.category);
        task.projectDir = QString::fromLatin1(c.projectDir);
        EXPECT_EQ(task.toLocalTaskDef().platform, QString::fromLatin1(c.platform)) << c.category;
    }

    // A custom task converts with its name, projectDir, description and script carried straight
    // across, and its projectDir also fills the platform position.
    const CustomTask custom = CustomTask::fromJson(parse(R"({"id": "C1", "name": "my-export", "description": "我的导出",
        "script": "dist/mine.js", "projectDir": "1688_scrapper", "options": []})"));
    EXPECT_EQ(custom.toLocalTaskDef(),
              (LocalTaskDef{"my-export", "1688_scrapper", "我的导出", "dist/mine.js", "1688_scrapper", {}}));
    EXPECT_EQ(CustomTask::fromJson(custom.toJson()), custom);
}

} // namespace
} // namespace zd
