/*
 * Classifies a model answer that carries no tool calls and picks the nudge, if any, that pushes
 * the model on. nudgeFor runs its tests in a fixed order. A completion marker ends the turn first.
 * Then the vision test and nudgeCount limit how often it may push. Last, the kind of answer
 * chooses among the four fixed texts. The helpers are plain substring and regular-expression tests
 * that share no state beyond the compiled patterns.
 */
#include "llm/NudgeRules.h"

#include "core/text/Text.h"

#include <QRegularExpression>

#include <initializer_list>

namespace zd {

namespace {

// True when any needle occurs in the text. Each needle is decoded from UTF-8 on every call, so
// non-ASCII needles compare as characters. An empty list gives false.
bool containsAny(const QString &text, std::initializer_list<const char *> needles)
{
    for (const char *needle : needles) {
        if (text.contains(QString::fromUtf8(needle)))
            return true;
    }
    return false;
}

// A numbered list that offers the user a choice of solutions.
bool numberedChoice(const QString &text)
{
    // All three tests must hold: a "1" marker, a "2" marker and one of the wording terms. The
    // markers are loose substrings, so "2." also matches inside a number such as "12.5".
    return containsAny(text, {"1.", "1、", "**1**", "1**"}) && containsAny(text, {"2.", "2、", "**2**", "2**"}) &&
           containsAny(text, {"解决", "方案", "尝试", "建议", "您是否", "您是不是", "是否已", "您希望", "您的优先级"});
}

bool asksTheUser(const QString &text)
{
    // Compiled once, on first use, by C++ static initialization and shared by later calls. Unlike
    // the substring tests of this file, each pattern ignores case.
    static const QRegularExpression patterns[] = {
        QRegularExpression(QStringLiteral("could you (please )?try"), QRegularExpression::CaseInsensitiveOption),
        QRegularExpression(QStringLiteral("do you want to (navigate|click|try|provide)"),
                           QRegularExpression::CaseInsensitiveOption),
        QRegularExpression(QStringLiteral("if you can provide more details"),
                           QRegularExpression::CaseInsensitiveOption),
        QRegularExpression(QStringLiteral("please (provide|specify|clarify) "),
                           QRegularExpression::CaseInsensitiveOption),
        QRegularExpression(QStringLiteral("what (would you like|do you want|do you need)"),
                           QRegularExpression::CaseInsensitiveOption),
        QRegularExpression(QStringLiteral("a different approach"), QRegularExpression::CaseInsensitiveOption),
        QRegularExpression(QStringLiteral("(i'll|i will) do my best to help"),
                           QRegularExpression::CaseInsensitiveOption),
    };
    // The first pattern that matches decides. Their order changes only the speed, not the result.
    for (const QRegularExpression &pattern : patterns) {
        if (pattern.match(text).hasMatch())
            return true;
    }
    return false;
}

} // namespace

// The four nudge texts are fixed, and nudgeFor returns them unchanged.
const QString NudgeRules::kOptionsNudge = QStringLiteral(
    "❌ 错误：你列出了解决方案让用户选择。这是被明确禁止的行为。Zadodeduv "
    "的全部意义就是你代替用户操作浏览器——用户不会手动执行任何步骤。立即执行以下操作：先截图查看当前页面状态，然后直接采"
    "取行动。不要解释，不要列选项，直接调用工具。");
const QString NudgeRules::kAfterScreenshotNudge =
    QStringLiteral("⚡ 根据截图内容，执行下一步具体操作（点击、输入、导航等）。直接输出代码块，不要描述。");
const QString NudgeRules::kScreenshotNudge =
    QStringLiteral("⚡ 截图查看当前页面状态，然后继续下一步操作：\n```\ncomputer(action=\"screenshot\")\n```");
const QString NudgeRules::kActNudge =
    QStringLiteral("⚡ 请直接用代码块执行刚才说要做的操作：\n```\ntool_name(arg=\"value\")\n```");

bool NudgeRules::hasCompletionMarker(const QString &answer)
{
    // Either one of the listed markers, or "请您" and "验证" both present anywhere in the answer, not
    // necessarily next to each other. The English markers are case-sensitive apart from the two
    // spellings of captcha that are listed.
    return containsAny(answer, {"已完成", "完成了", "任务完成", "操作完成", "successfully", "以上是", "总结", "summary",
                                "滑块验证", "验证码", "CAPTCHA", "captcha", "需要您手动登录", "请手动登录"}) ||
           (answer.contains(QStringLiteral("请您")) && answer.contains(QStringLiteral("验证")));
}

bool NudgeRules::listsOptions(const QString &answer)
{
    // Four independent tests joined by "or": a numbered choice, two lists of fixed phrases, and
    // the case-insensitive English patterns. Any one of them makes the answer an option list.
    return numberedChoice(answer) ||
           containsAny(answer,
                       {"需要继续尝试哪种", "您想尝试哪", "哪种解决方案", "需要我为您执行", "我可以为您执行",
                        "以下解决方案", "您希望从哪", "从哪一步开始", "请您确认以下", "请确认以下", "请直接告诉我"}) ||
           containsAny(answer, {"请告诉我您", "任一方向", "您的优先级", "操作指南", "上传操作指南", "找到并点击",
                                "找到并选中", "在弹出的", "弹出的系统文件", "点击该按钮", "请点击", "如需我进一步协助",
                                "请随时告知", "工具调用示例", "工具使用示例", "tool call example", "tool usage example",
                                "以下是工具", "以下工具"}) ||
           asksTheUser(answer);
}

bool NudgeRules::endsWithColon(const QString &answer)
{
    const QString trimmed = answer.trimmed();
    // Both the full-width and the ASCII colon count. trimmed() removes trailing white space first,
    // so "Next:\n" ends with a colon.
    return trimmed.endsWith(QStringLiteral("：")) || trimmed.endsWith(QLatin1Char(':'));
}

bool NudgeRules::announcesAction(const QString &answer)
{
    // The second test matters only to direct callers, because nudgeFor has already returned for an
    // answer with a completion marker.
    return containsAny(answer, {"让我", "I'll ", "Let me ", "我将", "我需要", "接下来"}) &&
           !hasCompletionMarker(answer);
}

bool NudgeRules::isVisionModel(const QString &model)
{
    // A substring test on the lowercased id, so "vl" anywhere in the id counts, whatever its case
    // in the model name.
    const QString id = text::lower(model);
    return id.contains(QLatin1String("vl")) || id.contains(QLatin1String("vision"));
}

std::optional<QString> NudgeRules::nudgeFor(const QString &answer, const QString &model, int nudgeCount,
                                            const QString &lastToolName)
{
    // A finished answer ends the turn before any limit or kind of answer is looked at, for vision
    // models too.
    if (hasCompletionMarker(answer))
        return std::nullopt;
    const bool vision = isVisionModel(model);
    const bool options = listsOptions(answer);
    // Vision models get up to three nudges (counts 0, 1 and 2) whatever the answer says. Other
    // models get up to two, and only when the answer lists options, ends with a colon or announces
    // an action. Example: a non-vision "Let me check" with nudgeCount 1 gets kActNudge; with
    // nudgeCount 2 the turn ends.
    if (vision) {
        // A vision model in a browser loop often describes the page and stops: always push it on.
        if (nudgeCount >= 3)
            return std::nullopt;
    } else if (nudgeCount >= 2 || !(options || endsWithColon(answer) || announcesAction(answer))) {
        return std::nullopt;
    }
    // Options take priority over the vision choice, so a vision model that lists options gets
    // kOptionsNudge.
    if (options)
        return kOptionsNudge;
    // After a "computer" call the model is told to act on the screenshot; after any other call it
    // is told to take a screenshot first.
    if (vision)
        return lastToolName == QLatin1String("computer") ? kAfterScreenshotNudge : kScreenshotNudge;
    return kActNudge;
}

} // namespace zd
