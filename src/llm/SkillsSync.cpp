/*
 * Keeps the service's tool list in step with the cloud's skill list. run asks for the version
 * document first. It fetches the full list only when that version differs from the stored setting
 * or the service holds no list. The converted list then goes into the service, the setting and the
 * cache file, in that order. fetch turns every outcome into a Reach value. That lets run tell an
 * unreachable cloud, which sends it to the cache file, from an answer it cannot use, which changes
 * nothing.
 */
#include "llm/SkillsSync.h"

#include "core/Error.h"
#include "core/Paths.h"
#include "core/UserDefaults.h"
#include "core/account/CloudBaseURL.h"
#include "core/files/AtomicFile.h"
#include "core/json/Json.h"
#include "core/net/HttpClient.h"
#include "llm/LocalLLMService.h"

namespace zd {

namespace {

// The key of the user setting that holds the version of the list last put into the service.
const QString kVersionSetting = QStringLiteral("skills_version");

} // namespace

SkillsSync::SkillsSync(LocalLLMService &service, std::chrono::milliseconds timeout)
    : service_(service), timeout_(timeout)
{
}

QString SkillsSync::cacheFilePath()
{
    // Built on each call from the current home folder, so a changed home gives a different path.
    return Paths::home() + QStringLiteral("/.zadodeduv-skills.json");
}

std::optional<QJsonArray> SkillsSync::convert(const QJsonObject &skillsDocument)
{
    const QJsonValue skills = skillsDocument.value(QLatin1String("skills"));
    // Checked before the loop, so a list with a single non-object entry gives nothing rather than
    // a partial list.
    if (!skills.isArray() || !json::allObjects(skills.toArray()))
        return std::nullopt;
    QJsonArray tools;
    for (const QJsonValue &value : skills.toArray()) {
        const QJsonObject skill = value.toObject();
        // Returns the skill's value as it is, even when it is null or of another type; only a
        // missing key gets the fallback.
        const auto field = [&skill](const char *key, const QJsonValue &fallback) {
            const auto it = skill.constFind(QLatin1String(key));
            return it == skill.constEnd() ? fallback : it.value();
        };
        // Each skill becomes {type: "function", function: {name, description, parameters}}, kept
        // in the order of the skills list.
        tools.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("function")},
                                 {QStringLiteral("function"),
                                  QJsonObject{{QStringLiteral("name"), field("name", QString())},
                                              {QStringLiteral("description"), field("description", QString())},
                                              {QStringLiteral("parameters"), field("parameters", QJsonObject())}}}});
    }
    return tools;
}

SkillsSync::Document SkillsSync::fetch(const QString &path, const std::stop_token &stop) const
{
    HttpRequest request;
    request.url = CloudBaseURL::value() + path;
    request.timeout = timeout_;
    try {
        // HttpError and Cancelled, the two outcomes caught below, become unreachable and
        // cancelled.
        const HttpResponse response = HttpClient::send(request, stop);
        // The cloud answered, but an error page is no document: nothing changes, and the cache
        // (kept for a cloud that cannot be reached) is not read either.
        if (response.status != 200)
            return {Reach::answered, std::nullopt};
        // A body that parses but holds an array or a scalar is treated like a malformed one.
        const std::optional<QJsonDocument> document = json::tryParse(response.body);
        if (!document || !document->isObject())
            return {Reach::answered, std::nullopt};
        return {Reach::answered, document->object()};
    } catch (const HttpError &) {
        return {Reach::unreachable, std::nullopt};
    } catch (const Cancelled &) {
        // Cancellation is reported apart from unreachable so that run does not fall back to the
        // cache. run then finds no object and returns.
        return {Reach::cancelled, std::nullopt};
    }
}

void SkillsSync::loadCacheFile()
{
    QByteArray bytes;
    try {
        bytes = readWholeFile(cacheFilePath());
    } catch (const Error &) {
        return; // no cache yet, or unreadable: the list in use stays
    }
    const std::optional<QJsonDocument> document = json::tryParse(bytes);
    // The cache holds the converted tool list itself, so it must be an array of objects; anything
    // else is ignored.
    if (!document || !document->isArray() || !json::allObjects(document->array()))
        return;
    // The service's own version is passed back unchanged, so loading the cache never changes which
    // version the service records.
    service_.setCachedTools(document->array(), service_.cachedVersion());
}

void SkillsSync::run(std::stop_token stop)
{
    // Nothing changes on a malformed document; only a cloud that does not answer sends us to the cache.
    const Document versionDocument = fetch(QStringLiteral("/skills/version"), stop);
    if (versionDocument.reach == Reach::unreachable)
        return loadCacheFile();
    if (!versionDocument.object)
        return;
    // A version that is missing or not a string stops here, and the stored setting is left alone.
    const std::optional<QString> version = json::string(*versionDocument.object, QStringLiteral("version"));
    if (!version)
        return;

    UserDefaults settings = UserDefaults::standard();
    // Both conditions are needed: a matching setting with no list held in the service still
    // fetches the list.
    if (settings.string(kVersionSetting) == version && service_.cachedTools())
        return; // up to date

    const Document skillsDocument = fetch(QStringLiteral("/skills"), stop);
    // The cloud may stop answering between the two requests; the cache is then used, just as after
    // a failed version request.
    if (skillsDocument.reach == Reach::unreachable)
        return loadCacheFile();
    if (!skillsDocument.object)
        return;
    const std::optional<QJsonArray> tools = convert(*skillsDocument.object);
    if (!tools)
        return;

    // The setting is updated only after a list has been accepted. A failed fetch or conversion
    // therefore leaves the old version stored, and the next run tries again.
    service_.setCachedTools(*tools, version);
    settings.set(kVersionSetting, *version);
    try {
        // The compact JSON array written here is what loadCacheFile reads back when the cloud
        // cannot be reached.
        writeFileAtomically(cacheFilePath(), json::compact(*tools));
    } catch (const Error &) {
        // The list is in use already; a cache that could not be written is only missed offline.
    }
}

} // namespace zd
