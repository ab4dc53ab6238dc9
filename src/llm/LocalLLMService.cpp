/*
 * Sends one streamed chat request per call to the configured provider and turns the outcome into
 * either an assistant message or a text for the user, while whole chat turns and skill syncing are
 * handed to AgentLoop and SkillsSync, which receive this service. The cloud tool list and its
 * version sit behind one mutex, so worker threads read copies while another thread replaces them.
 * callLLM builds the body in the provider's wire style and wraps it with httpRequest. A 200 reply
 * is streamed through a ChatStreamReader, and any other reply has its body collected. Failures are
 * worded by statusErrorText or transportErrorText.
 */
#include "llm/LocalLLMService.h"

#include "core/json/Json.h"
#include "core/l10n/L10n.h"
#include "core/text/Text.h"
#include "llm/AgentLoop.h"
#include "llm/LLMTools.h"
#include "llm/SkillsSync.h"

namespace zd {

namespace {

// Error bodies are read whole to be searched, but a server that sends an endless error page
// is not allowed to fill the memory.
constexpr qsizetype kMaxErrorBody = 4 * 1024 * 1024;

// Thrown from the chunk handler to stop a transfer early, not an error.
struct StopReading {};

} // namespace

LocalLLMService::LocalLLMService() : LocalLLMService(Options{}) {}

LocalLLMService::LocalLLMService(Options options) : options_(options) {}

LocalLLMService &LocalLLMService::shared()
{
    // A function-local static, constructed once on the first call and kept until the program
    // exits.
    static LocalLLMService service;
    return service;
}

std::optional<QJsonArray> LocalLLMService::cachedTools() const
{
    std::lock_guard lock(mutex_);
    // The copy is taken while the lock is held, so a concurrent setCachedTools is never seen half
    // done.
    return cachedTools_;
}

std::optional<QString> LocalLLMService::cachedVersion() const
{
    std::lock_guard lock(mutex_);
    return cachedVersion_;
}

void LocalLLMService::setCachedTools(const QJsonArray &tools, const std::optional<QString> &version)
{
    std::lock_guard lock(mutex_);
    cachedTools_ = tools;
    cachedVersion_ = version;
}

QJsonArray LocalLLMService::toolList() const
{
    std::lock_guard lock(mutex_);
    // LLM_TOOLS is used only until setCachedTools has been called; an empty cloud array still
    // counts as present and offers no tools.
    return cachedTools_ ? *cachedTools_ : LLM_TOOLS();
}

void LocalLLMService::chat(const ChatTurn &turn, const ChatCallbacks &callbacks, ToolExecutor &toolExecutor,
                           std::stop_token stop) const
{
    // A new AgentLoop for each turn, so concurrent turns share nothing but this service and its
    // locked tool list.
    AgentLoop(*this, options_.toolWatchdog).run(turn, callbacks, toolExecutor, std::move(stop));
}

void LocalLLMService::syncSkills(std::stop_token stop)
{
    SkillsSync(*this).run(std::move(stop));
}

HttpRequest LocalLLMService::httpRequest(const LLMCallContext &call, const QJsonObject &body) const
{
    const bool anthropic = LLMRequestBuilder::wireStyle(call.provider) == LLMWireStyle::anthropic;
    const bool builtIn = call.provider.id == QLatin1String(kBuiltInProviderId);
    HttpRequest request;
    request.method = "POST";
    request.url =
        call.provider.baseURL + (anthropic ? QStringLiteral("/messages") : QStringLiteral("/chat/completions"));
    request.body = json::compact(body);
    request.headers.emplace_back("Content-Type", "application/json");
    // Anthropic style always authenticates with x-api-key. Among the other providers, only the
    // built-in one sends no Authorization header.
    if (anthropic) {
        request.headers.emplace_back("x-api-key", call.apiKey.toUtf8());
        request.headers.emplace_back("anthropic-version", "2023-06-01");
    } else if (!builtIn) {
        request.headers.emplace_back("Authorization", "Bearer " + call.apiKey.toUtf8());
    }
    // With the defaults, the built-in local server may be silent for 600 s, and every other
    // provider for 120 s.
    request.timeout = builtIn ? options_.builtInTimeout : options_.timeout;
    return request;
}

LLMCallResult LocalLLMService::callLLM(const LLMCallContext &call, bool withTools, std::stop_token stop) const
{
    const bool offerTools = withTools && call.supportsTools;
    const LLMWireStyle style = LLMRequestBuilder::wireStyle(call.provider);
    // The list is read once, so a setCachedTools during the request does not change what this
    // request offers.
    const QJsonArray tools = toolList();
    const QJsonObject body =
        style == LLMWireStyle::anthropic
            ? LLMRequestBuilder::anthropicBody(call, offerTools, tools)
            : LLMRequestBuilder::openAIBody(call, offerTools ? std::optional(tools) : std::nullopt);
    const HttpRequest request = httpRequest(call, body);

    ChatStreamReader reader(style, offerTools, call.onContent);
    int status = 0;
    QByteArray errorBody;
    try {
        const HttpResponse response =
            HttpClient::send(request, stop, [&](const HttpResponseHead &head, QByteArrayView chunk) {
                // The status is taken from every chunk's head, so it is already known when reading
                // ends early through StopReading.
                status = head.status;
                if (status != 200) {
                    errorBody.append(chunk);
                    // The stored body can exceed the 4 MiB cap by at most the last chunk, which is
                    // still appended before the stop.
                    if (errorBody.size() > kMaxErrorBody)
                        throw StopReading{};
                } else if (!reader.feed(chunk)) {
                    throw StopReading{}; // the stream said it is done; do not wait for the server to close
                }
            });
        // This covers a completed response that delivered no chunk at all.
        status = response.status;
    } catch (const StopReading &) {
        // status is set by the chunk that ended the reading
    } catch (const HttpError &e) {
        // Only transport failures are caught and worded here, in the stored interface language;
        // any other exception leaves callLLM.
        return {std::nullopt, transportErrorText(call.provider, e, L10n::storedLang())};
    }
    if (status != 200)
        return {std::nullopt, statusErrorText(status, errorBody)};
    return {reader.finish(), std::nullopt};
}

QString LocalLLMService::statusErrorText(int status, const QByteArray &body)
{
    // The body's lines joined with nothing between them.
    QByteArray joined = body;
    // Matching runs over the body with its line breaks removed, so a phrase is found even when the
    // server's text was wrapped into lines.
    joined.replace('\r', QByteArray()).replace('\n', QByteArray());
    const QString whole = QString::fromUtf8(joined);

    // These known phrases are checked before the status code, so they win over the per-status
    // messages.
    if (whole.contains(QLatin1String("exceeds the available context size")))
        return QStringLiteral(
            "⚠️ 对话历史超出了模型的上下文窗口（zadodeduv-mini 32K 限制）。\n\n"
            "通常是模型在调用工具循环 — 当前对话已积累了太多工具结果。\n\n"
            "请「新对话」重新开始。如果仍然循环,请切换到「自定义 LLM」并选择 qwen-plus 或 Claude"
            "（更大的上下文窗口 + 更好的工具调用能力）。");
    if (whole.contains(QLatin1String("AllocationQuota.FreeTierOnly")) ||
        whole.contains(QLatin1String("free tier of the model has been exhausted")))
        return QStringLiteral(
            "⚠️ 当前模型的免费额度已用完。\n\n"
            "DashScope 显示 1M 总免费量，但每个模型/每天可能有更细粒度的限制。\n\n"
            "建议：\n"
            "1. 切换到另一个免费模型 — 在底部模型选择器中改用：\n"
            "   • qwen-coder-turbo-0919（代码任务）\n"
            "   • qwen2.5-vl-72b-instruct（视觉/截图分析）\n"
            "   • qwen3-vl-32b-thinking（推理任务）\n"
            "2. 等到次日 0 点（北京时间）配额刷新。\n"
            "3. 或者去阿里云 DashScope 控制台关闭\"仅使用免费额度\"模式（会按 token 计费，约 ¥0.0001 / "
            "1k tokens）。");

    QString message;
    switch (status) {
    case 401:
        message = QStringLiteral("Invalid API key. Check your key in Settings.");
        break;
    case 402:
        message = QStringLiteral("Insufficient balance. Top up your API account.");
        break;
    case 404:
        message = QStringLiteral("Model not found. Check model name in Settings.");
        break;
    case 429:
        message = QStringLiteral("Rate limited. Wait a moment and try again.");
        break;
    case 502:
    case 503:
        message = QStringLiteral("Server is down or overloaded. Try again later or switch provider.");
        break;
    default:
        // The first 500 graphemes, so no character made of several code points is cut. For
        // example, a 500 whose body contains "<html" becomes "API error (500): Server returned
        // HTML error page".
        message = text::graphemePrefix(whole, 500);
        if (message.contains(QLatin1String("<html")) || message.contains(QLatin1String("<!DOCTYPE")))
            message = QStringLiteral("Server returned HTML error page");
    }
    return QStringLiteral("API error (") + QString::number(status) + QStringLiteral("): ") + message;
}

QString LocalLLMService::transportErrorText(const LLMProviderConfig &provider, const HttpError &error,
                                            const QString &lang)
{
    // Texts are looked up in the given `lang`, not the stored language.
    const auto text = [&lang](const char *key) { return L10n::textIn(lang, QString::fromLatin1(key)); };
    const std::optional<HttpError::Reason> reason = error.reason();
    // An address that is none: nothing was sent anywhere.
    if (!reason)
        return text("net.failed").arg(error.description());
    const QString why =
        *reason == HttpError::Reason::TimedOut ? text("net.llm_timed_out") : networkFailureText(error, lang);
    // Not reached at all, or reached and then lost.
    const bool unreached = *reason != HttpError::Reason::Lost && *reason != HttpError::Reason::Other;
    // For example, a TimedOut reason yields "net.cant_reach", with the provider's name, its host
    // and the "net.llm_timed_out" text as the three values.
    return text(unreached ? "net.cant_reach" : "net.llm_failed")
        .arg(providerDisplayNameIn(provider, lang), providerHost(provider), why);
}

} // namespace zd
