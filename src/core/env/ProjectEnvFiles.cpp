/*
 * Keeps the .env files of the task projects under projectsRoot() in step with the Settings screen,
 * and reads values back out of them. Each writer builds its managed lines with line() and hands a
 * closure over the pure rewrite() to rewriteFile. rewriteFile checks that the project folder
 * exists, reads and decodes any existing file, applies the closure and writes the result
 * atomically at mode 0600, recording each failure in the outcome instead of throwing. The readers,
 * readText and valueIn, share no state with the writers.
 */
#include "core/env/ProjectEnvFiles.h"

#include "core/Error.h"
#include "core/Paths.h"
#include "core/account/CloudBaseURL.h"
#include "core/files/AtomicFile.h"
#include "core/text/Text.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>
#include <functional>
#include <optional>

namespace zd::ProjectEnvFiles {

namespace {

// Index i pairs with the i-th value in writeApiKeysToEnv, so this order must match the order of
// the values list there.
const QStringList kApiKeyNames{QStringLiteral("TENCENT_SECRET_ID"), QStringLiteral("TENCENT_SECRET_KEY"),
                               QStringLiteral("BAIDU_TRANSLATE_APPID"), QStringLiteral("BAIDU_TRANSLATE_SECRET"),
                               QStringLiteral("GOOGLE_CLOUD_API_KEY")};

const QString kHost = QStringLiteral("MYSQL_HOST");
const QString kPort = QStringLiteral("MYSQL_PORT");
const QString kUser = QStringLiteral("MYSQL_USER");
const QString kPassword = QStringLiteral("MYSQL_PASSWORD");
const QString kDatabase = QStringLiteral("MYSQL_DATABASE");
const QString kCloudURL = QStringLiteral("ZADODEDUV_API_URL");

// The MySQL keys, written anew, and the old DB_* keys, dropped for good.
const QStringList kDatabaseKeys{kHost,
                                kPort,
                                kUser,
                                kPassword,
                                kDatabase,
                                QStringLiteral("DB_HOST"),
                                QStringLiteral("DB_PORT"),
                                QStringLiteral("DB_USER"),
                                QStringLiteral("DB_PASS"),
                                QStringLiteral("DB_NAME")};

// The file's text when it is UTF-8 from start to end. A byte-order mark is kept as the text's
// first character, so it is written back as it was.
std::optional<QString> decodeKeepingMark(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    // One invalid sequence anywhere rejects the whole file; the caller then reports NotUtf8 and
    // writes nothing.
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// Reads the project's file, hands its text to `rewriteText` and writes the result.
EnvFileOutcome rewriteFile(const QString &project, const std::function<QString(const QString &)> &rewriteText)
{
    EnvFileOutcome outcome;
    outcome.project = project;
    outcome.path = envPath(project);
    // Checked first, so a missing folder is reported as NoProjectFolder with its path already
    // filled in, and no file is created.
    if (!QFileInfo(projectsRoot() + QLatin1Char('/') + project).isDir()) {
        outcome.result = EnvFileOutcome::Result::NoProjectFolder;
        return outcome;
    }
    QString text;
    // A missing file is treated as empty text, so the rewrite yields only the added lines and the
    // file is created.
    if (QFileInfo::exists(outcome.path)) {
        QByteArray bytes;
        try {
            bytes = readWholeFile(outcome.path);
        } catch (const Error &error) {
            outcome.result = EnvFileOutcome::Result::Unreadable;
            outcome.detail = error.description();
            return outcome;
        }
        const std::optional<QString> decoded = decodeKeepingMark(bytes);
        if (!decoded) {
            outcome.result = EnvFileOutcome::Result::NotUtf8;
            return outcome;
        }
        text = *decoded;
    }
    // The closure runs only after a successful read. The write goes to a temporary file that is
    // renamed into place, so a failure leaves the old file whole.
    try {
        writeFileAtomically(outcome.path, rewriteText(text).toUtf8(), 0600);
    } catch (const Error &error) {
        outcome.result = EnvFileOutcome::Result::WriteFailed;
        outcome.detail = error.description();
    }
    return outcome;
}

} // namespace

std::optional<QString> readText(const QString &path)
{
    try {
        // Only failures thrown as Error become nothing here.
        return text::decodeUtf8(readWholeFile(path));
    } catch (const Error &) {
        return std::nullopt;
    }
}

std::optional<QString> valueIn(const QString &text, const QString &key)
{
    // CR LF is tried first in the alternation, so a Windows line end counts as one break.
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|[\n\r\v\f\u0085\u2028\u2029]"));
    for (const QStringView line : QStringView(text).split(lineBreak)) {
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // For example, "=x" has its "=" at 0 and "KEY=" has it at the last index. Both are
        // skipped, so a later line that does hold a value can still match.
        if (equals <= 0 || equals == line.size() - 1)
            continue; // not two non-empty parts
        if (line.first(equals) != key)
            continue;
        QStringView value = text::trimSpacesAndTabs(line.sliced(equals + 1));
        // For example, ` "a b" ` trims to `"a b"` and yields `a b`. `"abc'` has mismatched quotes
        // and stays as it is, and a lone `"` is shorter than two characters and is kept.
        if (value.size() >= 2 && (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\'')) &&
            value.back() == value.front())
            value = value.sliced(1, value.size() - 2);
        // An empty value ends the search here, so a later line with the same key is never looked
        // at.
        if (value.isEmpty())
            return std::nullopt;
        return value.toString();
    }
    return std::nullopt;
}

QString projectsRoot()
{
    return Paths::home() + QStringLiteral("/projects/zadodeduv");
}

QString envPath(const QString &project)
{
    return projectsRoot() + QLatin1Char('/') + project + QStringLiteral("/.env");
}

QStringView keyOf(QStringView line)
{
    const qsizetype equals = line.indexOf(QLatin1Char('='));
    // A line without "=" is its own key, so a bare line "FOO" is dropped when FOO is managed.
    return equals < 0 ? line : line.first(equals);
}

QString line(const QString &key, const QString &value)
{
    QString clean = value;
    clean.remove(QLatin1Char('\r')).remove(QLatin1Char('\n')).remove(QChar(u'\0'));
    return key + QLatin1Char('=') + clean;
}

QString rewrite(const QString &text, const QStringList &managedKeys, const QStringList &newLines,
                const QStringList &linesUnlessPresent)
{
    QStringList lines;
    // The text is split on LF only, so a CR from a CR LF file stays on its line and is written
    // back. Managed lines still match, because their key ends at the "=".
    for (QStringView existing : QStringView(text).split(QLatin1Char('\n'))) {
        if (!existing.isEmpty() && !managedKeys.contains(keyOf(existing)))
            lines << existing.toString();
    }
    // Only the lines from the file count as present. Two candidates sharing a key are therefore
    // both added, since neither sees the other.
    const qsizetype kept = lines.size();
    for (const QString &candidate : linesUnlessPresent) {
        const QStringView key = keyOf(candidate);
        if (std::none_of(lines.cbegin(), lines.cbegin() + kept, [&](const QString &l) { return keyOf(l) == key; }))
            lines << candidate;
    }
    lines << newLines;
    return lines.join(QLatin1Char('\n'));
}

EnvFileOutcome writeApiKeysToEnv(const PipelineApiKeys &keys)
{
    const QStringList values{keys.tencentSecretId, keys.tencentSecretKey, keys.baiduAppId, keys.baiduSecret,
                             keys.googleTranslateKey};
    QStringList newLines;
    // An empty value adds no line, and because every name is managed its old line is also removed.
    for (qsizetype i = 0; i < kApiKeyNames.size(); ++i) {
        if (!values[i].isEmpty())
            newLines << line(kApiKeyNames[i], values[i]);
    }
    // The lambda holds newLines by reference; this is valid only because rewriteFile calls it
    // before returning.
    return rewriteFile(QString::fromLatin1(kScraperProject),
                       [&](const QString &text) { return rewrite(text, kApiKeyNames, newLines); });
}

const std::vector<DatabaseProject> &databaseProjects()
{
    // Two folders use the same database name, product_sources.
    static const std::vector<DatabaseProject> projects{
        {"1688_scrapper", "product_sources"}, {"aliexpress", "aliexpress_zadodeduv"}, {"ebay", "ebay_zadodeduv"},
        {"etsy", "etsy_zadodeduv"},           {"amazon", "product_sources"},
    };
    return projects;
}

std::vector<EnvFileOutcome> updateEnvFiles(const DatabaseFields &fields)
{
    // The default cloud address, not the one the Settings screen may point the client at for
    // the running process.
    const QStringList cloudLine{line(kCloudURL, QString::fromLatin1(CloudBaseURL::kDefault))};
    std::vector<EnvFileOutcome> outcomes;
    for (const DatabaseProject &project : databaseProjects()) {
        // Built per project because the database name differs. Host, port, user and password are
        // written even when empty.
        const QStringList newLines{line(kHost, fields.host), line(kPort, fields.port), line(kUser, fields.user),
                                   line(kPassword, fields.password),
                                   line(kDatabase, QString::fromLatin1(project.database))};
        // One outcome is pushed per project whatever its result, so a failure in one file does not
        // stop the later ones.
        outcomes.push_back(rewriteFile(QString::fromLatin1(project.folder), [&](const QString &text) {
            return rewrite(text, kDatabaseKeys, newLines, cloudLine);
        }));
    }
    return outcomes;
}

} // namespace zd::ProjectEnvFiles
