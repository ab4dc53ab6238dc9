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

const QString kVersionSetting = QStringLiteral("skills_version");

bool isListOfObjects(const QJsonArray &list)
{
    for (const QJsonValue &value : list) {
        if (!value.isObject())
            return false;
    }
    return true;
}

} // namespace

SkillsSync::SkillsSync(LocalLLMService &service, std::chrono::milliseconds timeout)
    : service_(service), timeout_(timeout)
{
}

QString SkillsSync::cacheFilePath()
{
    return Paths::home() + QStringLiteral("/.zadodeduv-skills.json");
}

std::optional<QJsonArray> SkillsSync::convert(const QJsonObject &skillsDocument)
{
    const QJsonValue skills = skillsDocument.value(QLatin1String("skills"));
    if (!skills.isArray() || !isListOfObjects(skills.toArray()))
        return std::nullopt;
    QJsonArray tools;
    for (const QJsonValue &value : skills.toArray()) {
        const QJsonObject skill = value.toObject();
        const auto field = [&skill](const char *key, const QJsonValue &fallback) {
            const auto it = skill.constFind(QLatin1String(key));
            return it == skill.constEnd() ? fallback : it.value();
        };
        tools.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("function")},
                                 {QStringLiteral("function"),
                                  QJsonObject{{QStringLiteral("name"), field("name", QString())},
                                              {QStringLiteral("description"), field("description", QString())},
                                              {QStringLiteral("parameters"), field("parameters", QJsonObject())}}}});
    }
    return tools;
}

SkillsSync::Fetch SkillsSync::get(const QString &path, QByteArray &body, const std::stop_token &stop) const
{
    HttpRequest request;
    request.url = CloudBaseURL::value() + path;
    request.timeout = timeout_;
    try {
        const HttpResponse response = HttpClient::send(request, stop);
        // An error page is no document: it counts as no answer, and the cache serves instead.
        if (response.status != 200)
            return Fetch::unreachable;
        body = response.body;
        return Fetch::ok;
    } catch (const HttpError &) {
        return Fetch::unreachable;
    } catch (const Cancelled &) {
        return Fetch::cancelled;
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
    if (!document || !document->isArray() || !isListOfObjects(document->array()))
        return;
    service_.setCachedTools(document->array(), service_.cachedVersion());
}

void SkillsSync::run(std::stop_token stop)
{
    QByteArray body;
    switch (get(QStringLiteral("/skills/version"), body, stop)) {
    case Fetch::cancelled:
        return;
    case Fetch::unreachable:
        return loadCacheFile();
    case Fetch::ok:
        break;
    }
    const std::optional<QJsonDocument> versionDocument = json::tryParse(body);
    if (!versionDocument || !versionDocument->isObject())
        return;
    const std::optional<QString> version = json::string(versionDocument->object(), QStringLiteral("version"));
    if (!version)
        return;

    UserDefaults settings = UserDefaults::standard();
    if (settings.string(kVersionSetting) == version && service_.cachedTools())
        return; // up to date

    switch (get(QStringLiteral("/skills"), body, stop)) {
    case Fetch::cancelled:
        return;
    case Fetch::unreachable:
        return loadCacheFile();
    case Fetch::ok:
        break;
    }
    const std::optional<QJsonDocument> skillsDocument = json::tryParse(body);
    if (!skillsDocument || !skillsDocument->isObject())
        return;
    const std::optional<QJsonArray> tools = convert(skillsDocument->object());
    if (!tools)
        return;

    service_.setCachedTools(*tools, version);
    settings.set(kVersionSetting, *version);
    try {
        writeFileAtomically(cacheFilePath(), json::compact(*tools));
    } catch (const Error &) {
        // The list is in use already; a cache that could not be written is only missed offline.
    }
}

} // namespace zd
