/*
 * Runs up to three reachability probes in a fixed order: the local store, the configured cloud
 * chat-completion provider, and the local model server. It folds their Probe records into one
 * TaskResult. Each probe turns the failures it catches into a failed Probe that carries a
 * suggested fix. The cloud probe reads the chosen provider and key, finds the provider's row in
 * probeProviders(), builds the endpoint with apiBase() and sends the one-token request from
 * completionRequest(). Any response body shown back passes through redactedBodyPrefix() first.
 */
#include "pipeline/CredentialsRecheckMacro.h"

#include "core/LLMModelId.h"
#include "core/Paths.h"
#include "core/UserDefaults.h"
#include "core/net/HttpClient.h"
#include "core/secrets/KeychainHelper.h"
#include "core/store/ZadodeduvDB.h"
#include "core/text/Text.h"
#include "llm/LLMProviderConfig.h"
#include "tasks/TaskArgs.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

namespace zd {

namespace {

// How much of a failed response body is shown back; the redaction window is this plus the key's
// length.
constexpr qsizetype kBodyPrefixLength = 150;
// Shorter runs of a key's tail are too likely to occur by chance to be worth hiding.
constexpr qsizetype kShortestRedactedRun = 8;
// A one-token answer is tiny; anything far larger is not worth reading.
constexpr qint64 kMaxResponseBytes = 1 << 20;

// User-facing list of accepted provider ids, appended to fix texts. It is plain text and is not
// checked against probeProviders().
const QString kProviderList = QStringLiteral("qwen, deepseek, kimi, zhipu, openai, claude, gemini, grok.");

// The body carries one user message with max_tokens 1 and stream false, so the provider does as
// little work as possible and answers in a single response.
QByteArray completionBody(const QString &model)
{
    const QJsonObject message{{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), "hi"}};
    const QJsonObject body{{QStringLiteral("model"), model},
                           {QStringLiteral("messages"), QJsonArray{message}},
                           {QStringLiteral("max_tokens"), 1},
                           {QStringLiteral("stream"), false}};
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

// Shared by both model probes. The same duration is used as timeout and totalTimeout, and the body
// read is capped at kMaxResponseBytes. No Authorization header is set here; probeCloudLLM adds it.
HttpRequest completionRequest(const QString &url, const QString &model, std::chrono::milliseconds timeout)
{
    HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    request.body = completionBody(model);
    request.timeout = timeout;
    request.totalTimeout = timeout;
    request.maxBytes = kMaxResponseBytes;
    return request;
}

// `name` becomes both the summary label and part of the metric keys built in run(), so it must
// stay stable.
CredentialsRecheckMacro::Probe probe(const char *name, bool ok, QString detail, std::optional<QString> fix = {})
{
    return CredentialsRecheckMacro::Probe{QString::fromLatin1(name), ok, std::move(detail), std::move(fix)};
}

} // namespace

// Built once. probeCloudLLM scans the rows in order and compares `id` with the llm_provider
// setting exactly, case included. apiBase() appends basePath to the provider's host.
const std::vector<CredentialsRecheckMacro::ProbeProvider> &CredentialsRecheckMacro::probeProviders()
{
    static const std::vector<ProbeProvider> table = {
        {"deepseek", "/v1", "deepseek-chat"},
        {"qwen", "/compatible-mode/v1", "qwen-plus"},
        {"kimi", "/v1", "moonshot-v1-8k"},
        {"zhipu", "/api/paas/v4", "glm-4-flash"},
        {"openai", "/v1", "gpt-4o-mini"},
        {"claude", "/v1", "claude-haiku-35"},
        {"gemini", "/v1beta/openai", "gemini-2.5-flash-lite"},
        {"grok", "/v1", "grok-3-mini"},
    };
    return table;
}

// Example: a 40-character key gives a window of 150 + 40. The whole key is replaced first, then
// its tails from 39 down to 8 characters, longest first, so a longer echoed tail is hidden whole
// before a shorter one could split it. Cutting to 150 only afterwards means a key straddling the
// cut leaves no visible tail. An empty key skips redaction, and invalid UTF-8 yields an empty
// string.
QString CredentialsRecheckMacro::redactedBodyPrefix(const QByteArray &body, const QString &key)
{
    const auto decoded = text::decodeUtf8(body);
    if (!decoded)
        return QString();
    // A key that starts inside the shown prefix ends within the key's length after it: redact
    // that window, then cut, so no part of an echoed key is left at the cut.
    QString window = text::graphemePrefix(*decoded, kBodyPrefixLength + key.size());
    if (!key.isEmpty()) {
        window.replace(key, QStringLiteral("***"));
        for (qsizetype run = key.size() - 1; run >= kShortestRedactedRun; --run)
            window.replace(key.right(run), QStringLiteral("***"));
    }
    return text::graphemePrefix(window, kBodyPrefixLength);
}

// Without an override, the origin is the program's provider row URL with path, query and fragment
// dropped, and the table's basePath is appended to it. When no row matches and there is no
// override, only the bare basePath is returned.
QString CredentialsRecheckMacro::apiBase(const ProbeProvider &provider) const
{
    QString origin = options_.providerHostOverride;
    if (origin.isEmpty()) {
        if (auto row = findLLMProvider(QString::fromLatin1(provider.id), GLOBAL_AND_CHINA_PROVIDERS()))
            origin =
                QUrl(row->baseURL).adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment).toString();
    }
    return origin + QString::fromLatin1(provider.basePath);
}

// Success needs a first row whose ok column reads as the string "1". Both an empty result and any
// std::exception from the store become a failed local_db probe that names the database path in its
// fix.
CredentialsRecheckMacro::Probe CredentialsRecheckMacro::probeMySQL() const
{
    const QString path = Paths::databaseFile();
    try {
        ZadodeduvDB &db = options_.db ? *options_.db : ZadodeduvDB::shared();
        const Rows rows = db.query(QStringLiteral("SELECT 1 AS ok"));
        if (!rows.empty() && rows.front().string(QStringLiteral("ok")) == QStringLiteral("1"))
            return probe("local_db", true, QStringLiteral("SQLite at ") + path + QStringLiteral(" reachable"));
        return probe("local_db", false, QStringLiteral("SELECT 1 returned no rows"),
                     QStringLiteral("Quit and relaunch Zadodeduv. If the issue persists, delete ") + path +
                         QString::fromUtf8(" — it will be recreated on next launch."));
    } catch (const std::exception &e) {
        return probe("local_db", false, QStringLiteral("SQLite error: ") + userText(e),
                     QStringLiteral("Check disk space + permissions on ") + path +
                         QStringLiteral(". Worst case, quit Zadodeduv, delete the file, and relaunch — schema is "
                                        "re-created automatically."));
    }
}

// Returns at the first gap and sends nothing until all three checks pass: a provider is set, a key
// is stored, and the provider is in the table. The single request then classifies the answer: 200
// passes, 401 or 403 means rejected auth, and any other status points at the service. Only
// exceptions of type Error are caught here.
CredentialsRecheckMacro::Probe CredentialsRecheckMacro::probeCloudLLM(std::stop_token stop) const
{
    const QString provider = UserDefaults::standard().string(QStringLiteral("llm_provider")).value_or(QString());
    if (provider.isEmpty())
        return probe("cloud_llm", false, QStringLiteral("no provider selected"),
                     QString::fromUtf8("Open Settings → LLM Provider, pick one of: ") + kProviderList);
    const QString key = KeychainHelper::load(QStringLiteral("llm_api_key")).value_or(QString());
    if (key.isEmpty())
        return probe("cloud_llm", false,
                     QStringLiteral("provider='") + provider + QStringLiteral("' but no API key in Keychain"),
                     QString::fromUtf8("Open Settings → LLM, paste your ") + provider +
                         QStringLiteral(" API key, click Save."));
    const ProbeProvider *row = nullptr;
    for (const ProbeProvider &candidate : probeProviders()) {
        if (provider == QLatin1String(candidate.id)) {
            row = &candidate;
            break;
        }
    }
    if (!row)
        return probe("cloud_llm", false, QStringLiteral("unknown provider '") + provider + QLatin1Char('\''),
                     QStringLiteral("Provider must be one of: ") + kProviderList);

    const QString model = publishedModelId(QString::fromLatin1(row->model));
    HttpRequest request =
        completionRequest(apiBase(*row) + QStringLiteral("/chat/completions"), model, options_.cloudTimeout);
    request.headers.prepend(qMakePair(QByteArray("Authorization"), "Bearer " + key.toUtf8()));
    HttpResponse response;
    try {
        response = HttpClient::send(request, stop);
    } catch (const Error &e) {
        return probe("cloud_llm", false, QStringLiteral("network error: ") + e.description(),
                     QStringLiteral("Likely a network/DNS issue, or the provider's API endpoint changed."));
    }
    const QString status = QString::number(response.status);
    if (response.status == 200)
        return probe("cloud_llm", true,
                     provider + QStringLiteral(" (") + model + QStringLiteral(") accepted the API key"));
    // Redacted before either failure message is built, so a key echoed in an error body cannot
    // reach the detail text.
    const QString prefix = redactedBodyPrefix(response.body, key);
    if (response.status == 401 || response.status == 403)
        return probe("cloud_llm", false,
                     provider + QStringLiteral(" returned HTTP ") + status + QString::fromUtf8(" — auth rejected: ") +
                         prefix,
                     QStringLiteral("Open Settings → LLM and paste a fresh ") + provider + QStringLiteral(" API key."));
    return probe("cloud_llm", false,
                 provider + QStringLiteral(" returned HTTP ") + status + QStringLiteral(": ") + prefix,
                 QStringLiteral("Check ") + provider +
                     QStringLiteral(" status page; the API key may be valid but the service is degraded."));
}

// Any 200 passes. Another status fails without showing the body, and an HttpError is reported with
// its curl code next to the server's authority.
CredentialsRecheckMacro::Probe CredentialsRecheckMacro::probeLocalLLM(std::stop_token stop) const
{
    const QString address = QUrl(options_.localServer).authority();
    const HttpRequest request = completionRequest(options_.localServer + QStringLiteral("/v1/chat/completions"),
                                                  QString::fromLatin1(kBuiltInModel), options_.localTimeout);
    try {
        if (HttpClient::send(request, stop).status == 200)
            return probe("local_llm", true, QStringLiteral("llama-server reachable on ") + address);
        return probe("local_llm", false, QStringLiteral("llama-server returned non-200"),
                     QString::fromUtf8("Restart Zadodeduv — the Full variant boots llama-server on app launch."));
    } catch (const HttpError &e) {
        return probe("local_llm", false, address + QStringLiteral(" unreachable: ") + QString::number(e.curlCode()),
                     QStringLiteral("Lite variant: this is normal (no bundled LLM). Full variant: restart the app "
                                    "to relaunch llama-server."));
    }
}

// `check` is lower-cased and defaults to "all". A value other than all, mysql, cloud or local runs
// nothing and yields "0 OK, 0 failing" with checked=0. Probes run one after another, each after a
// 0-of-0 progress report.
TaskResult CredentialsRecheckMacro::run(const QVariantMap &args, const TaskProgressFn &progress,
                                        std::stop_token stop) const
{
    const QString check = text::lower(args::text(args, QStringLiteral("check")).value_or(QStringLiteral("all")));
    const bool all = check == QLatin1String("all");

    std::vector<Probe> probes;
    if (all || check == QLatin1String("mysql")) {
        reportProgress(progress, 0, 0, QString::fromUtf8("Probing MySQL…"));
        probes.push_back(probeMySQL());
    }
    if (all || check == QLatin1String("cloud")) {
        reportProgress(progress, 0, 0, QString::fromUtf8("Probing configured cloud LLM…"));
        probes.push_back(probeCloudLLM(stop));
    }
    if (all || check == QLatin1String("local")) {
        reportProgress(progress, 0, 0, QString::fromUtf8("Probing bundled llama-server…"));
        probes.push_back(probeLocalLLM(stop));
    }

    TaskResult result;
    QStringList lines;
    // Each probe adds one to succeeded or failed, plus one line with its fix appended only on
    // failure. It also adds two metrics; for example, a failing cloud probe gives
    // probe_cloud_llm_ok=false.
    for (const Probe &p : probes) {
        (p.ok ? result.succeeded : result.failed) += 1;
        QString line =
            (p.ok ? QString::fromUtf8("✅ ") : QString::fromUtf8("❌ ")) + p.name + QStringLiteral(": ") + p.detail;
        if (!p.ok && p.fix)
            line += QString::fromUtf8(" → ") + *p.fix;
        lines << line;
        result.metrics.insert(QStringLiteral("probe_") + p.name + QStringLiteral("_ok"), p.ok);
        result.metrics.insert(QStringLiteral("probe_") + p.name + QStringLiteral("_detail"), p.detail);
    }
    result.summary = QStringLiteral("Credential probes: ") + QString::number(result.succeeded) +
                     QStringLiteral(" OK, ") + QString::number(result.failed) + QStringLiteral(" failing.\n") +
                     lines.join(QLatin1Char('\n'));
    // Counts the probes actually run, 0 to 3, so a narrowed check can be told apart from a failing
    // one.
    result.metrics.insert(QStringLiteral("checked"), qint64(probes.size()));
    result.metrics.insert(QStringLiteral("ok"), result.succeeded);
    result.metrics.insert(QStringLiteral("failing"), result.failed);
    return result;
}

} // namespace zd
