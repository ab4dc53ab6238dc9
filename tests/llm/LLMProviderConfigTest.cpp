/*
 * Tests the provider table built from settings: its ten rows in a fixed order with their default
 * models, token, iteration and context limits, model lists and base URLs, and where the local row
 * and the mirror row take their addresses from the settings. It also checks that provider lookup
 * matches ids exactly, and how modelToolUseQuality sorts model names into none, weak and good with
 * the warning texts for each. The table is rebuilt by each build call, so settings changed just
 * before a call show up in its result.
 */
#include "core/UserDefaults.h"
#include "llm/LLMProviderConfig.h"
#include "llm/ToolUseQuality.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

using namespace zd;

namespace {

class ProviderTable : public test::TempHomeTest {};

// Reads the standard settings at each call, so a test can change a setting and build again.
QList<LLMProviderConfig> build()
{
    return buildLLMProviders(UserDefaults::standard());
}

} // namespace

TEST_F(ProviderTable, RowsInOrderWithTheirLimits)
{
    const auto rows = build();
    // The loop below indexes ten rows, so a different count stops the test before it can read past
    // the end.
    ASSERT_EQ(rows.size(), 10);
    struct Expected {
        const char *id;
        const char *defaultModel;
        qint64 maxOutput, maxIterations, context;
        qsizetype models;
    };
    // Columns are id, default model, max output tokens, max iterations, context window size and
    // the number of listed models.
    const Expected expected[] = {
        {"zadodeduv-cloud", "zadodeduv-mini", 1024, 3, 6500, 1},
        {"openai", "gpt-4o", 16384, 100, 128000, 5},
        {"api-mirror", "gpt-4o", 16384, 100, 1000000, 9},
        {"claude", "claude-sonnet-4-20250514", 8192, 100, 200000, 2},
        {"gemini", "gemini-2.5-flash", 8192, 100, 1000000, 4},
        {"grok", "grok-3-mini", 8192, 100, 131000, 2},
        {"deepseek", "deepseek-chat", 8192, 100, 64000, 3},
        {"qwen", "qwen3.6-plus", 8192, 100, 128000, 20},
        {"kimi", "moonshot-v1-32k", 4096, 100, 32000, 3},
        {"zhipu", "glm-4-flash", 4096, 100, 128000, 3},
    };
    for (int i = 0; i < 10; ++i) {
        const auto &row = rows[i];
        const auto &e = expected[i];
        EXPECT_EQ(row.id, QLatin1String(e.id));
        EXPECT_EQ(row.defaultModel, QLatin1String(e.defaultModel)) << e.id;
        EXPECT_EQ(row.maxOutputTokens, e.maxOutput) << e.id;
        EXPECT_EQ(row.maxIterations, e.maxIterations) << e.id;
        EXPECT_EQ(row.contextWindowSize, e.context) << e.id;
        EXPECT_EQ(row.models.size(), e.models) << e.id;
        // Each row's default model must appear in its own model list.
        EXPECT_TRUE(row.models.contains(row.defaultModel)) << e.id;
        // No trailing slash, so a path such as "/chat/completions" can be appended without a
        // doubled slash.
        EXPECT_FALSE(row.baseURL.endsWith(QLatin1Char('/'))) << e.id;
    }
    EXPECT_EQ(rows[0].name, QStringLiteral("Zadodeduv Cloud (免费)"));
    EXPECT_EQ(rows[2].name, QStringLiteral("API 镜像 (China Proxy)"));
    EXPECT_TRUE(rows[4].baseURL.endsWith(QLatin1String("/v1beta/openai")));
    EXPECT_TRUE(rows[7].baseURL.endsWith(QLatin1String("/compatible-mode/v1")));
    EXPECT_TRUE(rows[9].baseURL.endsWith(QLatin1String("/api/paas/v4")));
    // The published id of the small Claude model, not a made-up one.
    EXPECT_EQ(rows[3].models,
              (QStringList{QStringLiteral("claude-sonnet-4-20250514"), QStringLiteral("claude-haiku-4-5")}));
    EXPECT_EQ(rows[7].models.last(), QStringLiteral("glm-5"));
    // The global-and-China table equals the full table minus its first row, the zadodeduv-cloud
    // entry.
    EXPECT_EQ(rows.mid(1), buildGlobalAndChinaProviders(UserDefaults::standard()));
}

TEST_F(ProviderTable, AddressesFromSettings)
{
    struct Case {
        const char *name;
        // An empty optional means the key is not stored at all, while an empty QString stores an
        // empty value.
        std::optional<QVariant> host, port, mirror;
        const char *builtIn;
        const char *mirrorBase; // nullptr: the default mirror
    };
    const Case cases[] = {
        {"nothing stored", {}, {}, {}, "http://127.0.0.1:18080/v1", nullptr},
        {"host text, port number",
         QVariant(QStringLiteral("192.168.1.20")),
         QVariant(9000),
         {},
         "http://192.168.1.20:9000/v1",
         nullptr},
        {"port text", {}, QVariant(QStringLiteral("18181")), {}, "http://127.0.0.1:18181/v1", nullptr},
        // An emptied field means the default, not an address without a host.
        {"empty host and port", QVariant(QString()), QVariant(QString()), QVariant(QString()),
         "http://127.0.0.1:18080/v1", nullptr},
        {"mirror",
         {},
         {},
         QVariant(QStringLiteral("https://mirror.example.cn/v1")),
         "http://127.0.0.1:18080/v1",
         "https://mirror.example.cn/v1"},
    };
    // The default mirror is taken from a build made before this test stores any of the three keys.
    const QString defaultMirror = build()[2].baseURL;
    EXPECT_TRUE(defaultMirror.startsWith(QLatin1String("https://")) && defaultMirror.endsWith(QLatin1String("/v1")));
    for (const auto &c : cases) {
        UserDefaults settings = UserDefaults::standard();
        // The three keys are removed on every pass so a value stored by an earlier case cannot
        // leak into the next one.
        for (const char *key : {"local_llm_host", "local_llm_port", "openai_mirror_url"})
            settings.remove(QLatin1String(key));
        if (c.host)
            settings.set(QStringLiteral("local_llm_host"), *c.host);
        if (c.port)
            settings.set(QStringLiteral("local_llm_port"), *c.port);
        if (c.mirror)
            settings.set(QStringLiteral("openai_mirror_url"), *c.mirror);
        const auto rows = build();
        EXPECT_EQ(rows[0].baseURL, QLatin1String(c.builtIn)) << c.name;
        EXPECT_EQ(rows[2].baseURL, c.mirrorBase ? QLatin1String(c.mirrorBase) : defaultMirror) << c.name;
    }
}

TEST_F(ProviderTable, LookupComparesIdsExactly)
{
    const auto rows = build();
    ASSERT_TRUE(findLLMProvider(QStringLiteral("deepseek"), rows));
    EXPECT_EQ(findLLMProvider(QStringLiteral("deepseek"), rows)->name, QStringLiteral("DeepSeek"));
    // The lookup is case-sensitive, and an empty id matches no row.
    EXPECT_FALSE(findLLMProvider(QStringLiteral("DeepSeek"), rows));
    EXPECT_FALSE(findLLMProvider(QString(), rows));
}

TEST(ToolUseQuality, ClassifiesModelNames)
{
    struct Case {
        const char *model;
        ToolUseQuality quality;
    };
    // Case does not matter for the none group; "qwen3-8b-instruct" and "glm-4-flashx" rate good
    // while "qwen3-8b" and "glm-4-flash" rate weak, so a name is not judged by its prefix alone.
    const Case cases[] = {
        {"deepseek-reasoner", ToolUseQuality::none},
        {"DeepSeek-Reasoner", ToolUseQuality::none},
        {"O3-Mini", ToolUseQuality::none},
        {"o1-preview", ToolUseQuality::none},
        {"glm-4-flash", ToolUseQuality::weak},
        {"moonshot-v1-8k", ToolUseQuality::weak},
        {"deepseek-coder", ToolUseQuality::weak},
        {"qwen-coder-turbo-0919", ToolUseQuality::weak},
        {"qwen3-vl-32b-thinking", ToolUseQuality::weak},
        {"qwen-vl-ocr-latest", ToolUseQuality::weak},
        {"qvq-max-2025-03-25", ToolUseQuality::weak},
        {"deepseek-r1-distill-qwen-7b", ToolUseQuality::weak},
        {"qwen2.5-math-7b-instruct", ToolUseQuality::weak},
        {"qwen-math-turbo", ToolUseQuality::weak},
        {"qwen-mt-flash", ToolUseQuality::weak},
        {"gpt-4-vision-preview", ToolUseQuality::weak},
        {"qwen-vl-max", ToolUseQuality::weak},
        {"qwen-turbo", ToolUseQuality::weak},
        {"qwen3-8b", ToolUseQuality::weak},
        {"qwen3-14b", ToolUseQuality::weak},
        {"qwen3-8b-instruct", ToolUseQuality::good},
        {"qwen3-32b", ToolUseQuality::good},
        {"qwen-max", ToolUseQuality::good},
        {"gpt-4o", ToolUseQuality::good},
        {"zadodeduv-mini", ToolUseQuality::good},
        {"glm-4-flashx", ToolUseQuality::good},
    };
    for (const auto &c : cases)
        EXPECT_EQ(modelToolUseQuality(QString::fromUtf8(c.model)), c.quality) << c.model;
}

TEST(ToolUseQuality, WarningTexts)
{
    // A good model gets no warning at all, whatever the language.
    EXPECT_FALSE(modelToolUseWarning(QStringLiteral("gpt-4o"), QStringLiteral("zh")));
    EXPECT_EQ(modelToolUseWarning(QStringLiteral("glm-4-flash"), QStringLiteral("en")),
              QStringLiteral("⚠ This model has weak tool-call discipline — it tends to write manual instructions "
                             "instead of invoking tools when it hits an error. Use qwen-max or deepseek-chat for "
                             "ecommerce automation."));
    EXPECT_EQ(modelToolUseWarning(QStringLiteral("glm-4-flash"), QStringLiteral("zh")),
              QStringLiteral("⚠ 此模型工具调用能力较弱 — 遇到错误时容易输出手动操作步骤而非直接执行工具。建议改用 "
                             "qwen-max 或 deepseek-chat 完成电商自动化任务。"));
    // Models rated none get a stronger message with a different symbol from the weak warning.
    EXPECT_EQ(modelToolUseWarning(QStringLiteral("o3-mini"), QStringLiteral("zh")),
              QStringLiteral("⛔ 该模型不支持工具调用 — AI 无法执行任何操作。"));
    // Only the exact code "zh" selects Chinese.
    EXPECT_EQ(modelToolUseWarning(QStringLiteral("o3-mini"), QStringLiteral("ZH")),
              QStringLiteral("⛔ This model does not support tool calling — the AI cannot run any tools."));
}
