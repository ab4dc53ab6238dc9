#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace zd {

// What became of one project's .env file in a rewrite.
struct EnvFileOutcome {
    enum class Result {
        Written,
        // The project folder does not exist: nothing is created (the project is not installed).
        NoProjectFolder,
        // The file exists but could not be read, or is not UTF-8 text: it is left untouched,
        // since writing the managed lines alone would lose its other lines.
        Unreadable,
        NotUtf8,
        // Reading went well but the new file could not be written; the old one stays.
        WriteFailed,
    };

    QString project;
    QString path;
    Result result = Result::Written;
    // The system's text of a failed read or write.
    QString detail;

    // Whether the user should hear of it: a file skipped or not written. A missing project
    // folder is normal (not every project is installed).
    bool isProblem() const { return result != Result::Written && result != Result::NoProjectFolder; }
};

// The five pipeline API keys of the Settings screen, as typed.
struct PipelineApiKeys {
    QString tencentSecretId;
    QString tencentSecretKey;
    QString baiduAppId;
    QString baiduSecret;
    QString googleTranslateKey;
};

// The developer database fields of the Settings screen, as typed (the port is text).
struct DatabaseFields {
    QString host;
    QString port;
    QString user;
    QString password;
};

// The .env files of the Node.js task projects, kept in step with the Settings screen. A file
// is lines "KEY=value" separated by line feeds; a line's key is the text before its first "="
// (the whole line without one), compared exactly. A rewrite keeps every other non-empty line
// as it stands and in order (carriage returns included), drops empty lines and every line of a
// managed key, and appends the new lines; no line feed follows the last line.
//
// The writers work under ~/projects/zadodeduv (not the install directory setting), never
// create a project folder, write atomically with mode 0600, and leave a file that cannot be
// read or is not UTF-8 as it is. They never throw: each file has its outcome.
namespace ProjectEnvFiles {

// Reading, the one reader of every part of the program that takes values from these files
// (the seller login, the task runner's credential check). The text is split into lines at
// every line break (LF, CR, CR LF, VT, FF, NEL, LS, PS); a line is a pair when it has an "="
// with text on both sides; the text before the first "=" must equal the key exactly (case,
// blanks; no "export", no comments). The first pair of the key wins: its value with spaces and
// tabs trimmed and, when it is wholly in matching double or single quotes, the text between
// them, as the task scripts' own reader takes it. Nothing else is unquoted or unescaped.
//
// The text of a .env file: nothing when it cannot be read or is not UTF-8. A byte-order mark is
// dropped.
std::optional<QString> readText(const QString &path);
// The value of `key` in `text`; nothing when no line pairs the key with a value, or the value is
// empty (also an empty pair of quotes).
std::optional<QString> valueIn(const QString &text, const QString &key);

// The scraper project, whose file holds the pipeline API keys.
inline constexpr const char *kScraperProject = "1688_scrapper";

// ~/projects/zadodeduv, from HOME at the time of the call.
QString projectsRoot();
// projectsRoot()/<project>/.env
QString envPath(const QString &project);

// The key of one line.
QStringView keyOf(QStringView line);
// "KEY=value" with carriage returns, line feeds and NULs taken out of the value (so a pasted
// line break cannot add a line); nothing else of the value changes.
QString line(const QString &key, const QString &value);

// The pure rewrite: `text` without its empty lines and the lines of `managedKeys`, then each
// line of `linesUnlessPresent` whose key no kept line has, then `newLines`. Those lines go
// before the new ones so that they are kept lines the next time: the same rewrite done twice
// gives the same text.
QString rewrite(const QString &text, const QStringList &managedKeys, const QStringList &newLines,
                const QStringList &linesUnlessPresent = {});

// Rewrites the scraper project's file with the five keys: a line for each key that is not
// empty, in the order of PipelineApiKeys; an empty key removes its line.
EnvFileOutcome writeApiKeysToEnv(const PipelineApiKeys &keys);

// The projects updateEnvFiles rewrites, in order, with the database each one uses.
struct DatabaseProject {
    const char *folder;
    const char *database;
};
const std::vector<DatabaseProject> &databaseProjects();

// Rewrites each project's file with the MySQL lines (MYSQL_HOST, _PORT, _USER, _PASSWORD
// always, empty values included, then MYSQL_DATABASE), drops the old DB_* lines, and adds
// ZADODEDUV_API_URL with the default cloud address before them when the file has no such line. One
// outcome per project, in the order of databaseProjects().
std::vector<EnvFileOutcome> updateEnvFiles(const DatabaseFields &fields);

} // namespace ProjectEnvFiles
} // namespace zd
