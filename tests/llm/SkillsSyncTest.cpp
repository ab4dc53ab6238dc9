/*
 * Tests LocalLLMService::syncSkills. It asks the cloud's /skills/version, fetches /skills when
 * this process holds no list for that version, converts each skill into a function-tool entry, and
 * keeps the result in the service, in the skills_version setting and in a cache file. The fixture
 * runs in a temporary home and points CloudBaseURL at a local FakeHttpServer for its lifetime. The
 * cases cover a new version, an unreachable cloud falling back to the cache file, non-200 answers
 * and malformed documents that change nothing, an empty list, and broken cache files.
 */
#include "support/TestPrinters.h"
#include "core/UserDefaults.h"
#include "core/account/CloudBaseURL.h"
#include "llm/LLMTools.h"
#include "llm/LocalLLMService.h"
#include "llm/SkillsSync.h"
#include "support/FakeHttpServer.h"
#include "support/TempHome.h"

#include <QFile>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace zd;
using test::FakeHttpServer;
using test::FakeResponse;

namespace {

// Three skills: one complete, one without a description and one without parameters.
const QByteArray kSkills = R"({"skills":[
    {"name":"run_task","description":"Run a task.","parameters":{"type":"object","properties":{}}},
    {"name":"browser_read","parameters":{"type":"object"}},
    {"name":"todo_write","description":"Todos."}]})";

// The expected conversion: a missing description becomes an empty string, missing parameters
// become an empty object, and order is kept.
const QByteArray kConverted = R"([
    {"type":"function","function":{"name":"run_task","description":"Run a task.","parameters":{"type":"object","properties":{}}}},
    {"type":"function","function":{"name":"browser_read","description":"","parameters":{"type":"object"}}},
    {"type":"function","function":{"name":"todo_write","description":"Todos.","parameters":{}}}])";

QJsonArray array(const QByteArray &json)
{
    return QJsonDocument::fromJson(json).array();
}

class SkillsSyncTest : public test::TempHomeTest {
protected:
    FakeHttpServer server;
    LocalLLMService service;

    // The destructor ends the override so later tests do not reach this fixture's server.
    SkillsSyncTest() { CloudBaseURL::overrideForTesting(server.url("/api")); }
    ~SkillsSyncTest() override { CloudBaseURL::overrideForTesting(QString()); }

    // By default the skills document is kSkills, so a case only supplies the version answer.
    void cloudAnswers(const FakeResponse &version, const FakeResponse &skills = FakeResponse::json(kSkills))
    {
        server.reply("GET", "/api/skills/version", version);
        server.reply("GET", "/api/skills", skills);
    }
    // Counts only fetches of the list, not the version checks.
    int skillsRequests() const
    {
        int n = 0;
        for (const auto &r : server.requests())
            n += r.path == "/api/skills";
        return n;
    }
    std::optional<QString> storedVersion() const { return UserDefaults::standard().string("skills_version"); }
    void writeCache(const QByteArray &bytes) const { test::writeFile(SkillsSync::cacheFilePath(), bytes); }
};

} // namespace

TEST_F(SkillsSyncTest, NewVersionReplacesTheToolListAndIsCached)
{
    cloudAnswers(FakeResponse::json(R"({"version":"7"})"));
    service.syncSkills();
    EXPECT_EQ(service.cachedTools(), array(kConverted));
    EXPECT_EQ(service.cachedVersion(), "7");
    EXPECT_EQ(service.toolList(), array(kConverted));
    EXPECT_EQ(storedVersion(), "7");
    EXPECT_EQ(QJsonDocument::fromJson(test::readFile(SkillsSync::cacheFilePath())).array(), array(kConverted));
    EXPECT_FALSE(test::readFile(SkillsSync::cacheFilePath()).contains('\n')); // compact JSON
    // Every request to the cloud goes out without an authorization header.
    for (const auto &r : server.requests())
        EXPECT_TRUE(r.header("authorization").isEmpty());

    // Same version again in the same process: no skills request.
    service.syncSkills();
    EXPECT_EQ(skillsRequests(), 1);

    // A new process holds no list yet: it fetches even for the stored version.
    LocalLLMService restarted;
    restarted.syncSkills();
    EXPECT_EQ(skillsRequests(), 2);
    EXPECT_EQ(restarted.cachedTools(), array(kConverted));
}

TEST_F(SkillsSyncTest, UnreachableCloudFallsBackToTheCacheFile)
{
    // Nothing listens on port 1 of the loopback address, so the connection fails and the cloud
    // counts as unreachable.
    CloudBaseURL::overrideForTesting("http://127.0.0.1:1/api");
    service.syncSkills();
    EXPECT_FALSE(service.cachedTools()); // no cache either: LLM_TOOLS stays
    EXPECT_EQ(service.toolList(), LLM_TOOLS());

    writeCache(kConverted);
    // The cache file alone is enough; the stored version is only read back afterwards and is left
    // as it was.
    UserDefaults::standard().set("skills_version", "3");
    service.syncSkills();
    EXPECT_EQ(service.cachedTools(), array(kConverted));
    EXPECT_EQ(storedVersion(), "3");
    // A list loaded from the file sets no cachedVersion in the service, unlike a list fetched from
    // the cloud.
    EXPECT_FALSE(service.cachedVersion());
}

TEST_F(SkillsSyncTest, AnAnswerWithAnyStatusButTwoHundredChangesNothing)
{
    // The cloud answered: the cache, kept for a cloud that cannot be reached, is not read.
    writeCache(kConverted);
    // A failed version check stops before the list is requested.
    cloudAnswers(FakeResponse::json(R"({"version":"9"})", 503));
    service.syncSkills();
    EXPECT_FALSE(service.cachedTools());
    EXPECT_EQ(skillsRequests(), 0);
    EXPECT_FALSE(storedVersion());

    // The skills document failing likewise.
    LocalLLMService other;
    // The version answers fine but the list fails; the earlier cache file is neither read nor
    // overwritten.
    cloudAnswers(FakeResponse::json(R"({"version":"9"})"), FakeResponse::json(kSkills, 404));
    other.syncSkills();
    EXPECT_FALSE(other.cachedTools());
    EXPECT_FALSE(storedVersion());
    EXPECT_EQ(QJsonDocument::fromJson(test::readFile(SkillsSync::cacheFilePath())).array(), array(kConverted));
}

TEST_F(SkillsSyncTest, MalformedDocumentsChangeNothing)
{
    writeCache(kConverted);
    struct Case {
        const char *what;
        FakeResponse version;
        FakeResponse skills;
    };
    // The cases share the fixture's server and settings. Because none succeeds, storedVersion
    // stays unset across all of them, and each case uses a new service so no earlier list can
    // satisfy the check.
    const Case cases[] = {
        {"an HTML page", FakeResponse::text("<html>maintenance</html>"), FakeResponse::json(kSkills)},
        {"a number as version", FakeResponse::json(R"({"version":7})"), FakeResponse::json(kSkills)},
        {"skills not a list", FakeResponse::json(R"({"version":"8"})"), FakeResponse::json(R"({"skills":{}})")},
        {"a skill that is no object", FakeResponse::json(R"({"version":"8"})"),
         FakeResponse::json(R"({"skills":[1]})")},
        {"skills as text", FakeResponse::json(R"({"version":"8"})"), FakeResponse::text("oops")},
    };
    for (const Case &c : cases) {
        LocalLLMService fresh;
        cloudAnswers(c.version, c.skills);
        fresh.syncSkills();
        EXPECT_FALSE(fresh.cachedTools()) << c.what; // the cache file is not read either
        EXPECT_FALSE(storedVersion()) << c.what;
    }
}

TEST_F(SkillsSyncTest, EmptySkillListIsStoredAndOffered)
{
    // An empty list counts as valid: it replaces LLM_TOOLS instead of triggering a fallback, and
    // the cache file holds exactly "[]".
    cloudAnswers(FakeResponse::json(R"({"version":"10"})"), FakeResponse::json(R"({"skills":[]})"));
    service.syncSkills();
    EXPECT_EQ(service.cachedTools(), QJsonArray());
    EXPECT_EQ(service.toolList(), QJsonArray());
    EXPECT_EQ(test::readFile(SkillsSync::cacheFilePath()), "[]");
}

TEST_F(SkillsSyncTest, BrokenCacheFileIsIgnored)
{
    CloudBaseURL::overrideForTesting("http://127.0.0.1:1/api");
    // Three rejected cache contents: not JSON, an object instead of an array, and an array of
    // non-objects.
    for (const QByteArray &bytes : {QByteArray("not json"), QByteArray(R"({"a":1})"), QByteArray("[1,2]")}) {
        writeCache(bytes);
        service.syncSkills();
        EXPECT_FALSE(service.cachedTools()) << bytes.constData();
    }
}
