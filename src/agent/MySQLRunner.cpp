/*
 * Reads where the chat's database tools connect and runs one ad hoc statement through PipelineDB.
 * The run is registered with the ProcessTracker for its whole length, and every outcome,
 * exceptions included, comes back as answer text.
 */
#include "agent/MySQLRunner.h"

#include "core/Error.h"
#include "core/UserDefaults.h"
#include "core/mysql/MysqlPassword.h"
#include "core/text/Text.h"

#include <limits>

namespace zd {

namespace {

constexpr qsizetype kOutputLimit = 5000;

} // namespace

ChatDBCredentials chatDBCredentials()
{
    const UserDefaults settings = UserDefaults::standard();
    ChatDBCredentials credentials;
    credentials.host = settings.string(QStringLiteral("setup_db_host")).value_or(QStringLiteral("localhost"));
    const QString port = settings.string(QStringLiteral("setup_db_port")).value_or(QStringLiteral("3306"));
    const std::optional<qint64> number = text::parseStrictInt(port);
    // parseStrictInt yields a qint64, so a value outside int range such as "99999999999" falls
    // back to 3306 instead of being narrowed.
    credentials.port =
        number && *number >= std::numeric_limits<int>::min() && *number <= std::numeric_limits<int>::max()
            ? int(*number)
            : 3306;
    credentials.user = settings.string(QStringLiteral("setup_db_user")).value_or(QStringLiteral("root"));
    credentials.password = MysqlPassword::load().value_or(QString());
    return credentials;
}

QString runMySQL(const ChatDBCredentials &credentials, const QString &database, const QString &sql, MySQLAccess access,
                 const PipelineDB &client, ProcessTracker &tracker)
{
    const quint64 entry = tracker.begin(QStringLiteral("mysql query"), nullptr);
    QString answer;
    try {
        answer = client.runSQLAdHoc(credentials.host, credentials.port, credentials.user, credentials.password,
                                    database.isEmpty() ? std::nullopt : std::optional<QString>(database), sql, access);
        if (answer.isEmpty())
            answer = QStringLiteral("(empty result)");
        else if (answer.size() > kOutputLimit && text::graphemeCount(answer) > kOutputLimit)
            answer = text::graphemePrefix(answer, kOutputLimit) + QStringLiteral("\n... (truncated)");
    } catch (const std::exception &e) {
        answer = QStringLiteral("Error: ") + userText(e);
    }
    // Placed after the catch, so the tracker entry is closed after a success and after a caught
    // error alike.
    tracker.finish(entry);
    return answer;
}

} // namespace zd
