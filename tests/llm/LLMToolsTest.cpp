/*
 * Tests the LLM_TOOLS catalogue: 33 tools in a fixed order, each shaped as a function tool with a
 * name, description and object parameter schema, plus exact schemas and description wording for
 * selected tools. The helpers find a tool's function object by name and step down into its
 * parameters and properties. When a name is missing, function records a test failure and returns
 * an empty object, so the chained lookups yield empty objects and the expectations fail instead of
 * crashing.
 */
#include "llm/LLMTools.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace zd;

namespace {

QJsonObject function(const QString &name)
{
    // A linear scan of the catalogue on each call, returning the first function whose name
    // matches.
    for (const QJsonValue &t : LLM_TOOLS()) {
        const QJsonObject f = t.toObject().value(QStringLiteral("function")).toObject();
        if (f.value(QStringLiteral("name")).toString() == name)
            return f;
    }
    ADD_FAILURE() << "no tool " << name.toStdString();
    return {};
}

QJsonObject parameters(const char *tool)
{
    // The parameters object of the named tool; empty if the tool or its parameters are missing.
    return function(QLatin1String(tool)).value(QStringLiteral("parameters")).toObject();
}

QJsonObject property(const char *tool, const char *name)
{
    // A single property's schema, or an empty object when the tool or property does not exist.
    return parameters(tool).value(QStringLiteral("properties")).toObject().value(QLatin1String(name)).toObject();
}

QJsonObject parse(const char *json)
{
    return QJsonDocument::fromJson(json).object();
}

} // namespace

TEST(LLMTools, CatalogueOrderAndShape)
{
    const QStringList expected = {"query_database",      "list_tables",     "describe_table",
                                  "read_file",           "write_file",      "edit_file",
                                  "list_files",          "search_code",     "find_files",
                                  "multi_edit",          "todo_write",      "web_fetch",
                                  "web_search",          "run_command",     "run_task",
                                  "list_open_tabs",      "computer",        "open_url",
                                  "browser_status",      "browser_login",   "browser_go",
                                  "browser_read",        "browser_click",   "browser_click_by_text",
                                  "browser_fill_submit", "browser_type",    "browser_js",
                                  "platform_upload_csv", "seller_login",    "platform_go",
                                  "manage_custom_task",  "manage_pipeline", "cloud_fallback"};
    const QJsonArray &tools = LLM_TOOLS();
    ASSERT_EQ(tools.size(), 33);
    // These four tools take no required arguments, so their schemas omit the "required" key
    // entirely.
    const QSet<QString> withoutRequired = {"list_open_tabs", "browser_status", "browser_click", "browser_read"};
    for (int i = 0; i < tools.size(); ++i) {
        const QJsonObject tool = tools[i].toObject();
        // QJsonObject keys come back sorted, so this checks that a tool has exactly these two keys
        // and no others.
        EXPECT_EQ(tool.keys(), (QStringList{"function", "type"}));
        EXPECT_EQ(tool.value("type"), "function");
        const QJsonObject f = tool.value("function").toObject();
        EXPECT_EQ(f.keys(), (QStringList{"description", "name", "parameters"}));
        const QString name = f.value("name").toString();
        EXPECT_EQ(name, expected[i]);
        EXPECT_FALSE(f.value("description").toString().isEmpty()) << name.toStdString();
        const QJsonObject params = f.value("parameters").toObject();
        EXPECT_EQ(params.value("type"), "object");
        EXPECT_TRUE(params.value("properties").isObject()) << name.toStdString();
        // "required" must be present for every tool outside the set above and absent for those
        // inside it.
        EXPECT_EQ(params.contains("required"), !withoutRequired.contains(name)) << name.toStdString();
        // Every required name is a property, and every property has a type.
        const QJsonObject props = params.value("properties").toObject();
        // An absent "required" gives an empty array here, so tools without one skip this check.
        for (const QJsonValue &r : params.value("required").toArray())
            EXPECT_TRUE(props.contains(r.toString())) << name.toStdString() << " " << r.toString().toStdString();
        for (const QJsonValue &p : props)
            EXPECT_TRUE(p.toObject().value("type").isString()) << name.toStdString();
    }
    EXPECT_EQ(toolNames(tools).size(), 33);
    // Counting the literal in the compact text shows the string "function" is used as a "type"
    // value in exactly 33 places, one per tool.
    EXPECT_EQ(QJsonDocument(tools).toJson(QJsonDocument::Compact).count("\"type\":\"function\""), 33);
}

TEST(LLMTools, ParameterSchemas)
{
    // A tool without arguments still carries an empty properties object rather than omitting it.
    EXPECT_EQ(parameters("browser_status"), parse(R"({"type":"object","properties":{}})"));
    EXPECT_EQ(parameters("browser_read"), parse(R"({"type":"object","properties":{}})"));
    EXPECT_EQ(parameters("query_database"), parse(R"({"type":"object","properties":{
        "database":{"type":"string","enum":["product_sources","aliexpress_zadodeduv","ebay_zadodeduv","etsy_zadodeduv"],
                    "description":"Which database"},
        "sql":{"type":"string","description":"MySQL SELECT query"}},"required":["database","sql"]})"));
    // Properties given without a description carry none.
    EXPECT_EQ(property("list_tables", "database").keys(), (QStringList{"enum", "type"}));
    // Array properties list their item type, numbers for coordinates.
    EXPECT_EQ(property("computer", "coordinate"), parse(R"({"type":"array","items":{"type":"number"},
                        "description":"[x, y] pixel coordinate for position-based actions"})"));
    EXPECT_EQ(property("computer", "end_coordinate").value("items"), parse(R"({"type":"number"})"));
    EXPECT_EQ(property("computer", "tabId").value("type"), "integer");
    EXPECT_EQ(property("computer", "action").value("enum").toArray().size(), 10);
    EXPECT_EQ(property("run_task", "args"),
              parse(R"({"type":"object","description":"Task args: limit, category, all-blue-ocean, dry-run"})"));
    // The task name is limited to 19 values and carries no description of its own.
    EXPECT_EQ(property("run_task", "task_name").value("enum").toArray().size(), 19);
    EXPECT_FALSE(property("run_task", "task_name").contains("description"));
    EXPECT_EQ(property("multi_edit", "edits"), parse(R"J({"type":"array","description":"Array of edits to apply",
        "items":{"type":"object","properties":{
            "path":{"type":"string","description":"File path relative to project root"},
            "old_text":{"type":"string","description":"Exact text to find (must be unique)"},
            "new_text":{"type":"string","description":"Replacement text"}},
          "required":["path","old_text","new_text"]}})J"));
    // The J delimiter is needed because the text contains a closing parenthesis followed by a
    // double quote, which would end a plain raw string.
    EXPECT_EQ(property("todo_write", "todos"), parse(R"J({"type":"array",
        "description":"Full todo list — replaces previous list",
        "items":{"type":"object","properties":{
            "content":{"type":"string","description":"Task description (imperative form, e.g. 'Fix the bug')"},
            "status":{"type":"string","enum":["pending","in_progress","completed"],"description":"Task status"}},
          "required":["content","status"]}})J"));
    EXPECT_EQ(property("manage_pipeline", "steps"),
              parse(R"({"type":"array","items":{"type":"string"},"description":"Task names in order"})"));
    // Compared as an array, so the order of the required names, task then want, matters.
    EXPECT_EQ(parameters("cloud_fallback").value("required").toArray(), QJsonArray({"task", "want"}));
}

TEST(LLMTools, DescriptionsKeepTheirOwnWording)
{
    const auto description = [](const char *tool) {
        return function(QLatin1String(tool)).value("description").toString();
    };
    EXPECT_EQ(description("run_task"), "Run a pipeline task. Same as clicking Run Task in the UI.");
    // Only the opening of these descriptions is pinned, so text after the first sentence can
    // change without failing.
    const std::pair<const char *, const char *> firstSentences[] = {
        {"computer", "Control the user's real Chrome browser at the PIXEL level — click, type, scroll, drag, press "
                     "keys, or take a screenshot."},
        {"browser_status", "Report whether Zadodeduv in Chrome (real-browser daemon) is available."},
        {"browser_login", "Open a seller dashboard for a platform."},
        {"browser_click_by_text", "Click a button/link/menu item by its visible text."},
        {"browser_fill_submit", "ATOMIC fill-and-submit for a single-field modal or inline-edit dialog (e.g. eBay "
                                "'Edit quantity', 'Edit price')."},
        {"platform_upload_csv", "ATOMIC CSV/TSV upload to a marketplace."},
        {"seller_login", "Atomic login for an ecommerce platform: navigates to the login page, fills the "
                         "email/password from the project's .env file (configured in Setup), and submits."},
        {"platform_go", "Navigate to a specific section of an ecommerce platform and return structured data."},
        {"cloud_fallback", "Ask the user's configured cloud frontier LLM (Claude / Qwen-plus / DeepSeek / GPT-4o / "
                           "etc.) a focused sub-question that exceeds your reasoning ability."},
    };
    for (const auto &[tool, first] : firstSentences)
        EXPECT_TRUE(description(tool).startsWith(QString::fromUtf8(first))) << tool;
    // Some descriptions mix English and Chinese UI labels, which are checked verbatim.
    EXPECT_TRUE(description("platform_upload_csv").contains("请点击 Choose File / 选择文件 / 找到并点击 Upload"));
    EXPECT_TRUE(description("browser_status").contains("daemon not available"));
    EXPECT_TRUE(description("browser_status").contains("extension.connected=false"));
    EXPECT_TRUE(property("web_search", "query")
                    .value("description")
                    .toString()
                    .startsWith("Search query — phrase it like a Google search, not a question."));
    EXPECT_TRUE(property("search_code", "file_pattern").value("description").toString().contains("'*.ts'"));
}
