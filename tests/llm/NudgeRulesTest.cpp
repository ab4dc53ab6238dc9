#include "support/TestPrinters.h"
#include "llm/NudgeRules.h"

#include <gtest/gtest.h>

using namespace zd;

namespace {

const QString kFinish = QStringLiteral("(finish)");

QString decide(const QString &answer, const char *model, int nudgeCount, const char *lastTool = "")
{
    return NudgeRules::nudgeFor(answer, QLatin1String(model), nudgeCount, QLatin1String(lastTool)).value_or(kFinish);
}

} // namespace

TEST(NudgeRules, DecisionsForATableOfAnswers)
{
    struct Case {
        const char *answer;
        const char *model;
        int nudgeCount;
        const char *lastTool;
        QString expected;
    };
    const QString act = NudgeRules::kActNudge;
    const QString options = NudgeRules::kOptionsNudge;
    const QString shot = NudgeRules::kScreenshotNudge;
    const QString afterShot = NudgeRules::kAfterScreenshotNudge;
    const Case cases[] = {
        // Text models: pushed on only for half-way answers, at most twice in a row.
        {"我将查询数据库：", "deepseek-chat", 0, "", act},
        {"我将查询数据库：", "deepseek-chat", 1, "", act},
        {"我将查询数据库：", "deepseek-chat", 2, "", kFinish},
        {"Let me check the orders.", "gpt-4o", 0, "", act},
        {"Let me", "gpt-4o", 0, "", kFinish}, // the marker needs its trailing blank
        {"下面是结果:  \n", "gpt-4o", 0, "", act},
        {"订单共 3 个。", "gpt-4o", 0, "", kFinish},
        {"", "gpt-4o", 0, "", kFinish},
        // A completion marker wins over everything, options included.
        {"已完成。您希望：1. 重试 2. 放弃", "deepseek-chat", 0, "", kFinish},
        {"Uploaded successfully. Let me know", "gpt-4o", 0, "", kFinish},
        {"请您完成验证后继续", "gpt-4o", 0, "", kFinish},
        {"Here is the SUMMARY. Let me know", "gpt-4o", 0, "", act}, // markers are case-sensitive
        // Options listed: the strongest nudge.
        {"1. 重新登录\n2. 换浏览器\n您希望怎么做", "deepseek-chat", 0, "", options},
        {"**1** 清缓存 **2** 重启，建议先试第一个", "deepseek-chat", 0, "", options},
        {"1. 打开页面 2. 查看订单", "deepseek-chat", 0, "", kFinish}, // a list without a question
        {"请点击右上角的上传按钮", "deepseek-chat", 0, "", options},
        {"What would you like me to do next?", "gpt-4o", 0, "", options},
        {"Could you please try again later", "gpt-4o", 0, "", options},
        {"PLEASE PROVIDE the order id", "gpt-4o", 0, "", options},
        {"please provide", "gpt-4o", 0, "", kFinish}, // the pattern ends with a blank
        // Vision models: pushed on after any answer without a marker, up to three times.
        {"页面显示订单列表", "qwen-vl-max", 0, "", shot},
        {"页面显示订单列表", "qwen-vl-max", 2, "computer", afterShot},
        {"页面显示订单列表", "qwen-vl-max", 2, "browser_go", shot},
        {"页面显示订单列表", "qwen-vl-max", 3, "computer", kFinish},
        {"", "gpt-4-vision-preview", 0, "", shot},
        {"请告诉我您的店铺名", "qwen-vl-plus", 0, "computer", options},
        {"任务完成", "qwen-vl-plus", 0, "computer", kFinish},
        // "gpt-4o" sees images but is not a vision model for these rules.
        {"页面显示订单列表", "gpt-4o", 0, "computer", kFinish},
    };
    for (const Case &c : cases)
        EXPECT_EQ(decide(QString::fromUtf8(c.answer), c.model, c.nudgeCount, c.lastTool), c.expected)
            << c.answer << " / " << c.model << " / " << c.nudgeCount;
}

TEST(NudgeRules, NudgeTextsAreTheFixedOnes)
{
    EXPECT_TRUE(NudgeRules::kOptionsNudge.startsWith(QStringLiteral("❌ 错误：你列出了解决方案让用户选择。")));
    EXPECT_TRUE(NudgeRules::kOptionsNudge.endsWith(QStringLiteral("不要解释，不要列选项，直接调用工具。")));
    EXPECT_EQ(
        NudgeRules::kScreenshotNudge,
        QStringLiteral("⚡ 截图查看当前页面状态，然后继续下一步操作：\n```\ncomputer(action=\"screenshot\")\n```"));
    EXPECT_EQ(NudgeRules::kActNudge,
              QStringLiteral("⚡ 请直接用代码块执行刚才说要做的操作：\n```\ntool_name(arg=\"value\")\n```"));
}
