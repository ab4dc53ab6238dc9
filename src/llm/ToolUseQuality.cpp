/*
 * Sorts model names into good, weak or no tool use by matching the lower-cased name against exact
 * names, prefixes, suffixes and substrings. It also turns that class into a Chinese or English
 * banner.
 */
#include "llm/ToolUseQuality.h"

#include "core/text/Text.h"

namespace zd {

ToolUseQuality modelToolUseQuality(const QString &model)
{
    const QString m = text::lower(model);
    const auto is = [&](const char *t) { return m == QLatin1String(t); };
    const auto starts = [&](const char *t) { return m.startsWith(QLatin1String(t)); };
    const auto ends = [&](const char *t) { return m.endsWith(QLatin1String(t)); };
    const auto has = [&](const char *t) { return m.contains(QLatin1String(t)); };

    // Checked before the weak list, so "none" wins. For example, "o3-vision" starts with "o3" and
    // is none, while "Qwen-VL-Max" lowers to "qwen-vl-max", contains "-vl-" and is weak.
    if (is("deepseek-reasoner") || starts("o1") || starts("o3"))
        return ToolUseQuality::none;
    // Maths, translation, OCR, vision and reasoning variants, distilled and small models.
    if (has("-math-") || ends("-math") || starts("qwen-math") || starts("qwen-mt") || has("-mt-flash") ||
        starts("qvq-") || has("-ocr-") || ends("-ocr-latest") || has("-vl-") || has("-vision") || has("vl-plus") ||
        has("vl-max") || has("-thinking") || has("-distill-") || has("distill-qwen") || is("qwen3-8b") ||
        is("qwen3-14b") || is("glm-4-flash") || is("qwen-turbo") || has("moonshot-v1-8k") || has("coder-turbo") ||
        starts("qwen-coder") || has("deepseek-coder"))
        return ToolUseQuality::weak;
    // Any name matching no rule, such as "QWEN-MAX", is good.
    return ToolUseQuality::good;
}

std::optional<QString> modelToolUseWarning(const QString &model, const QString &lang)
{
    // Only the exact code "zh" selects Chinese; "zh-CN" gets English.
    const bool zh = lang == QLatin1String("zh");
    switch (modelToolUseQuality(model)) {
    case ToolUseQuality::good:
        return std::nullopt;
    case ToolUseQuality::weak:
        return zh ? QStringLiteral("⚠ 此模型工具调用能力较弱 — 遇到错误时容易输出手动操作步骤而非直接执行工具。"
                                   "建议改用 qwen-max 或 deepseek-chat 完成电商自动化任务。")
                  : QStringLiteral("⚠ This model has weak tool-call discipline — it tends to write manual "
                                   "instructions instead of invoking tools when it hits an error. Use qwen-max or "
                                   "deepseek-chat for ecommerce automation.");
    case ToolUseQuality::none:
        return zh ? QStringLiteral("⛔ 该模型不支持工具调用 — AI 无法执行任何操作。")
                  : QStringLiteral("⛔ This model does not support tool calling — the AI cannot run any tools.");
    }
    // Reached only for a value outside the three enumerators.
    return std::nullopt;
}

} // namespace zd
