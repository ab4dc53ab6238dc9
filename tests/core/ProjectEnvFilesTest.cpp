/*
 * Tests the helpers that read and rewrite each scraper project's .env file: splitting a key from
 * its value, reading values the way the task scripts do, reading a file only when it is UTF-8,
 * merging managed lines into existing text, and writing database fields and pipeline API keys.
 * File-level tests use the TempHomeTest fixture, and project() makes a folder under projectsRoot
 * and can seed its .env from a golden input. Written files are compared byte for byte with golden
 * copies through expectGolden, which rewrites those copies instead when ZD_UPDATE_GOLDEN is set.
 */
#include "core/UserDefaults.h"
#include "core/env/ProjectEnvFiles.h"
#include "support/TempHome.h"
#include "support/TestPrinters.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <optional>

namespace {

namespace Env = zd::ProjectEnvFiles;
using Result = zd::EnvFileOutcome::Result;
using zd::test::fileMode;
using zd::test::readFile;
using zd::test::writeFile;

QString goldenPath(const QString &name)
{
    // ZD_SOURCE_DIR must expand to a string literal, because it is joined to the next literal at
    // compile time. The golden files are therefore read from the source tree, whatever the working
    // directory is.
    return QStringLiteral(ZD_SOURCE_DIR "/tests/core/golden/env/") + name;
}

// The written file against its golden copy; ZD_UPDATE_GOLDEN=1 rewrites the copy instead.
void expectGolden(const QString &written, const QString &name)
{
    // The bytes are read once, so the update path stores exactly what was compared.
    const QByteArray actual = readFile(written);
    // In update mode no expectation runs, so the test passes whatever was written.
    if (qEnvironmentVariableIsSet("ZD_UPDATE_GOLDEN")) {
        writeFile(goldenPath(name), actual);
        return;
    }
    EXPECT_EQ(actual, readFile(goldenPath(name)))
        << name.toStdString() << " differs; ZD_UPDATE_GOLDEN=1 rewrites it after a deliberate change";
}

class ProjectEnvFilesTest : public zd::test::TempHomeTest {
protected:
    // Makes the project folder, with its .env from the fixture `input` when one is named.
    QString project(const QString &folder, const std::optional<QString> &input = std::nullopt)
    {
        // The folder always sits under projectsRoot. mkpath also succeeds when the folder already
        // exists.
        const QString dir = Env::projectsRoot() + QLatin1Char('/') + folder;
        EXPECT_TRUE(QDir().mkpath(dir));
        // With no fixture named, only the folder is made, so the code under test has to create the
        // .env itself.
        if (input)
            writeFile(dir + QStringLiteral("/.env"), readFile(goldenPath(*input)));
        // The .env path is returned even when no file was written there.
        return dir + QStringLiteral("/.env");
    }
};

TEST(ProjectEnvRewrite, KeysAreTheTextBeforeTheFirstEqualsSign)
{
    // Only the first '=' splits the line, so "a=b" stays whole in the value.
    EXPECT_EQ(Env::keyOf(u"MYSQL_HOST=a=b"), u"MYSQL_HOST");
    // Whitespace is not trimmed from the key, so this key has a trailing space and will not match
    // "MYSQL_HOST".
    EXPECT_EQ(Env::keyOf(u"MYSQL_HOST =a"), u"MYSQL_HOST ");
    // A line with no '=' is treated as one whole key, and comments get no special handling.
    EXPECT_EQ(Env::keyOf(u"# comment"), u"# comment");
    EXPECT_EQ(Env::keyOf(u"=x"), u"");
    // A pasted value that holds CR, LF and NUL characters.
    const QString pasted = QStringLiteral("a\r\nNODE_OPTIONS=x") + QChar(u'\0') + QStringLiteral("y\n");
    // Env::line drops those characters, so a pasted value cannot start a second line. Here the
    // result is the single line "K=aNODE_OPTIONS=xy".
    EXPECT_EQ(Env::line("K", pasted), "K=aNODE_OPTIONS=xy");
    // The value is written as given: no trimming or quoting, and '=' and '#' stay as they are.
    EXPECT_EQ(Env::line("K", " a = # b "), "K= a = # b ");
}

TEST(ProjectEnvRead, ValuesAsTheTaskScriptsReadThem)
{
    // Each case gives the file text, the key looked up, and the value expected.
    const struct {
        const char *text;
        const char *key;
        const char *value; // nullptr: none
    } cases[] = {
        {"K=v", "K", "v"},
        {"K=a=b=c\n", "K", "a=b=c"},
        {"K=  v w \t\r\nK=other", "K", "v w"},
        {"K=\nK=later", "K", "later"},    // "K=" is no pair: skipped
        {"K=   \nK=later", "K", nullptr}, // the first pair wins, blank or not
        {"=x\nK=y", "K", "y"},
        {"A=1\u2028K=2", "K", "2"},
        {"K=v", "k", nullptr},
        {"K = v", "K", nullptr},
        {"export K=v", "K", nullptr},
        {"# K=v", "K", nullptr},
        // Quotes around the whole value go; inside or around a part they stay.
        {"K=\"x\"", "K", "x"},
        {"K='x'\r\n", "K", "x"},
        {"K=\"\"", "K", nullptr},
        {"K=''\nK=later", "K", nullptr},
        {"K=\"x'", "K", "\"x'"},
        {"K='x", "K", "'x"},
        {"K=\"", "K", "\""},
        {"K=\"a \"b\" c\"", "K", "a \"b\" c"},
        {"K='it''s'", "K", "it''s"},
        {"K=\"a b\" c", "K", "\"a b\" c"},
        {"K=a\"b\"", "K", "a\"b\""},
        {"K= \t\"x y\"\t ", "K", "x y"},
        {"K=\" x \"", "K", " x "},
        {"K='  '", "K", "  "},
        {"K=\"p=w #1\"", "K", "p=w #1"},
    };
    // A null expected value becomes nullopt. The file text is streamed into the message so a
    // failing case can be named.
    for (const auto &c : cases)
        EXPECT_EQ(Env::valueIn(QString::fromUtf8(c.text), QString::fromLatin1(c.key)),
                  c.value ? std::optional<QString>(QString::fromUtf8(c.value)) : std::nullopt)
            << c.text;
}

// readText returns nullopt both for a missing file and for bytes that are not UTF-8.
TEST_F(ProjectEnvFilesTest, ReadingAFileNeedsUtf8)
{
    const QString path = homeFile(QStringLiteral(".env"));
    EXPECT_EQ(Env::readText(path), std::nullopt); // missing
    // The file starts with the UTF-8 byte order mark and then the first key.
    writeFile(path, "\xEF\xBB\xBFK=\"v\"\n");
    ASSERT_TRUE(Env::readText(path));
    EXPECT_EQ(Env::valueIn(*Env::readText(path), QStringLiteral("K")),
              QStringLiteral("v")); // the mark is no part of the key
    // 0xFF and 0xFE cannot appear in UTF-8, so the whole file is refused rather than read in part.
    writeFile(path, "K=\xff\xfe");
    EXPECT_EQ(Env::readText(path), std::nullopt);
}

// From these cases, rewrite keeps the unmanaged lines in order and drops managed keys and blank
// lines. It then appends the fourth argument's lines whose key is absent, and then the new managed
// lines, with no trailing newline.
TEST(ProjectEnvRewrite, KeptLinesThenNewLinesThenLinesNotYetPresent)
{
    const QStringList managed{"A", "B"};
    EXPECT_EQ(Env::rewrite("", managed, {}), "");
    // A file that holds only managed keys and blank lines becomes empty.
    EXPECT_EQ(Env::rewrite("\n\nA=1\nB=2\n", managed, {}), "");
    EXPECT_EQ(Env::rewrite("X=1\nA=old\n\nY=2\n", managed, {"A=new"}), "X=1\nY=2\nA=new");
    // The output order is kept line, line not yet present, new line.
    EXPECT_EQ(Env::rewrite("X=1", managed, {"A=1"}, {"URL=u"}), "X=1\nURL=u\nA=1");
    // URL is already present, so it keeps its place and is not added a second time.
    EXPECT_EQ(Env::rewrite("X=1\nURL=u\nA=1", managed, {"A=1"}, {"URL=u"}), "X=1\nURL=u\nA=1");
    // Presence is decided by key alone: "URL=" with an empty value still blocks "URL=u".
    EXPECT_EQ(Env::rewrite("URL=\nX=1", managed, {"A=1"}, {"URL=u"}), "URL=\nX=1\nA=1");
    EXPECT_EQ(Env::rewrite("", managed, {}, {"URL=u"}), "URL=u");
}

// Checks the database writer on the first project. Each case starts from an empty projects root,
// and each written file must match its golden copy, have mode 0600, and come out the same when
// written again.
TEST_F(ProjectEnvFilesTest, DatabaseGoldenFiles)
{
    // Values as typed: a port with spaces around it, and a password holding '=' and '#'.
    const zd::DatabaseFields typed{"db.example", " 3307 ", "zd", "p=w #1 x"};
    // A host with a line break followed by a second assignment, a non-numeric port, and an empty
    // password.
    const zd::DatabaseFields hostile{"evil\nNODE_OPTIONS=--require /tmp/x.js", "abc", "root", ""};
    const struct {
        const char *name;
        std::optional<QString> input;
        zd::DatabaseFields fields;
        Result result;
    } cases[] = {
        {"db-mixed", "db-mixed.in", typed, Result::Written},
        {"db-crlf", "db-crlf.in", typed, Result::Written},
        {"db-cloud-url-kept", "db-cloud-url-kept.in", typed, Result::Written},
        {"db-new-file", std::nullopt, typed, Result::Written},
        {"db-empty-password-line-break", std::nullopt, hostile, Result::Written},
        // Left as it was: its other lines would be lost.
        {"db-not-utf8", "db-not-utf8.in", typed, Result::NotUtf8},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Removing the whole root stops files from an earlier case leaking into the next one.
        QDir(Env::projectsRoot()).removeRecursively();
        const QString path = project(Env::kScraperProject, c.input);
        // Five outcomes are returned, one per project. Index 0 is the project made here.
        const std::vector<zd::EnvFileOutcome> outcomes = Env::updateEnvFiles(c.fields);
        ASSERT_EQ(outcomes.size(), 5u);
        EXPECT_EQ(outcomes[0].path, path);
        EXPECT_EQ(outcomes[0].result, c.result);
        EXPECT_EQ(outcomes[0].isProblem(), c.result != Result::Written);
        // For a written file the golden copy is <name>.out. Otherwise it is the input fixture
        // itself, which shows the file was left byte for byte as it was.
        const QString golden = c.result == Result::Written ? QString::fromLatin1(c.name) + ".out" : *c.input;
        expectGolden(path, golden);
        // A file that was not written has no mode or repeat-write check to make.
        if (c.result != Result::Written)
            continue;
        EXPECT_EQ(fileMode(path), 0600u);
        // The same values again give the same bytes.
        const QByteArray first = readFile(path);
        Env::updateEnvFiles(c.fields);
        EXPECT_EQ(readFile(path), first);
    }
}

// The install directory setting points elsewhere, but files land under projectsRoot. Projects
// whose folder is missing report NoProjectFolder, which is no problem, and no folder is created
// for them.
TEST_F(ProjectEnvFilesTest, EachProjectGetsItsDatabaseAndMissingFoldersStayMissing)
{
    // The writers ignore the install directory setting.
    zd::UserDefaults::standard().set("setup_install_dir", homeFile("elsewhere"));
    project("aliexpress");
    project("amazon");
    const std::vector<zd::EnvFileOutcome> outcomes = Env::updateEnvFiles({"h", "1", "u", "p"});
    // The order in which outcomes are expected, one per project folder.
    const QStringList folders{"1688_scrapper", "aliexpress", "ebay", "etsy", "amazon"};
    ASSERT_EQ(outcomes.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(outcomes[i].project, folders[i]);
        EXPECT_FALSE(outcomes[i].isProblem());
    }
    EXPECT_EQ(outcomes[0].result, Result::NoProjectFolder);
    EXPECT_FALSE(QFileInfo::exists(Env::projectsRoot() + "/1688_scrapper"));
    EXPECT_FALSE(QFileInfo::exists(Env::projectsRoot() + "/ebay"));
    EXPECT_FALSE(QFileInfo::exists(homeFile("elsewhere")));
    // A new file gets the API URL line first and then the MYSQL_* lines in a fixed order.
    // MYSQL_DATABASE is chosen per project, and there is no trailing newline.
    EXPECT_EQ(readFile(Env::envPath("aliexpress")),
              QByteArray("ZADODEDUV_API_URL=https://api.zadodeduv.com/api\nMYSQL_HOST=h\nMYSQL_PORT=1\nMYSQL_USER=u\n"
                         "MYSQL_PASSWORD=p\nMYSQL_DATABASE=aliexpress_zadodeduv"));
    // Amazon gets a database name of its own.
    EXPECT_TRUE(readFile(Env::envPath("amazon")).endsWith("\nMYSQL_DATABASE=product_sources"));
}

// Checks the API key writer, which touches only the first project's .env and writes all five
// PipelineApiKeys fields.
TEST_F(ProjectEnvFilesTest, ApiKeyGoldenFiles)
{
    const struct {
        const char *name;
        std::optional<QString> input;
        zd::PipelineApiKeys keys;
    } cases[] = {
        // Values as typed (spaces, "=" and "#" included); an empty key removes its line.
        {"keys-mixed", "keys-mixed.in", {" spaced id ", "key=with=equals", "app#1", "", ""}},
        // Nothing else in the file: it becomes empty.
        {"keys-all-empty", "keys-only.in", {}},
        {"keys-new-file", std::nullopt, {"id", "key", "app", "secret", "google\r\n"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The root is wiped for each case, so ebay exists only from the step after the loop.
        QDir(Env::projectsRoot()).removeRecursively();
        const QString path = project(Env::kScraperProject, c.input);
        const zd::EnvFileOutcome outcome = Env::writeApiKeysToEnv(c.keys);
        EXPECT_EQ(outcome.result, Result::Written);
        expectGolden(path, QString::fromLatin1(c.name) + ".out");
        EXPECT_EQ(fileMode(path), 0600u);
    }
    // Only the scraper project's file is touched.
    project("ebay", QStringLiteral("keys-only.in"));
    Env::writeApiKeysToEnv({});
    EXPECT_EQ(readFile(Env::envPath("ebay")), readFile(goldenPath("keys-only.in")));
}

// When the .env path is a directory, the result is Unreadable with a non-empty detail, and neither
// the directory nor its contents change.
TEST_F(ProjectEnvFilesTest, AFileThatCannotBeReadIsLeftAlone)
{
    const QString path = project(Env::kScraperProject);
    // mkpath is run on the .env path itself, so the path becomes a folder.
    ASSERT_TRUE(QDir().mkpath(path));
    writeFile(path + "/inside", "x");
    const zd::EnvFileOutcome outcome = Env::writeApiKeysToEnv({"id", "", "", "", ""});
    EXPECT_EQ(outcome.result, Result::Unreadable);
    EXPECT_TRUE(outcome.isProblem());
    EXPECT_FALSE(outcome.detail.isEmpty());
    EXPECT_TRUE(QFileInfo(path).isDir());
    EXPECT_EQ(readFile(path + "/inside"), "x");
}

} // namespace
