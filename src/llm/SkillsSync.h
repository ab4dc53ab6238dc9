#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <chrono>
#include <optional>
#include <stop_token>

namespace zd {

class LocalLLMService;

// Replaces the tool list the agent offers by the skill list the cloud account service
// publishes, without a new release: fetches the version document and, when the version differs
// from the stored one (setting "skills_version") or no list is held yet, the skill list; keeps
// the converted list in the service and in the cache file ~/.zadodeduv-skills.json. When the
// cloud cannot be reached, the cache file is used instead; an answer with any status but 200,
// like a malformed document, changes nothing and reads no cache. Every failure is silent.
// Blocking: run it on a worker thread.
class SkillsSync {
public:
    explicit SkillsSync(LocalLLMService &service, std::chrono::milliseconds timeout = std::chrono::seconds(30));

    void run(std::stop_token stop = {});

    // The cache file of the current home folder.
    static QString cacheFilePath();
    // The skills document's list in the OpenAI tools form, or nothing when its "skills" is not a
    // list of objects. Name, description and parameters are copied as they are; a missing name
    // or description becomes the empty text, missing parameters an empty object.
    static std::optional<QJsonArray> convert(const QJsonObject &skillsDocument);

private:
    enum class Reach { answered, unreachable, cancelled };
    // A GET of a cloud document: whether it was answered and, when the status is 200 and the body
    // a JSON object, that object.
    struct Document {
        Reach reach;
        std::optional<QJsonObject> object;
    };
    Document fetch(const QString &path, const std::stop_token &stop) const;
    // Puts the cache file's list into the service when it is a list of objects.
    void loadCacheFile();

    LocalLLMService &service_;
    std::chrono::milliseconds timeout_;
};

} // namespace zd
