#include "tasks/PipelineDB.h"

#include "core/Error.h"
#include "core/UserDefaults.h"
#include "core/mysql/MysqlClientFailure.h"
#include "core/mysql/MysqlClientFlavor.h"
#include "core/mysql/MysqlPassword.h"
#include "core/text/Text.h"
#include "tasks/TaskError.h"

#include <QFileInfo>
#include <QProcess>
#include <QStringDecoder>

#include <limits>

namespace zd {

namespace {

struct ClientOutcome {
    bool succeeded = false;
    int status = 0;
    QString out;
    QString err;
};

// The text of the bytes; a sequence that is not UTF-8 becomes U+FFFD in its place, so one bad
// cell costs that cell, never the rows around it.
QString utf8Lossy(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(bytes);
}

// Runs the client to its end with `statements` on its standard input (never in its arguments,
// which every user of the machine can read, and which the system limits in length). QProcess
// writes the input and reads both pipes while it waits, so neither a large statement nor a
// result larger than a pipe buffer can stall the child.
ClientOutcome runClient(const QString &client, const QStringList &arguments, const QString &password,
                        const QString &statements)
{
    QProcess process;
    process.setProgram(client);
    process.setArguments(arguments);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("MYSQL_PWD"), password);
    // The client's edit command (\e) runs the editor through the shell, in its sandbox too:
    // here it runs nothing.
    environment.insert(QStringLiteral("EDITOR"), QStringLiteral("false"));
    environment.insert(QStringLiteral("VISUAL"), QStringLiteral("false"));
    process.setProcessEnvironment(environment);
    process.start();
    if (!process.waitForStarted(-1))
        throw Error(QStringLiteral("Process"), static_cast<int>(process.error()),
                    QStringLiteral("Cannot start ") + client + QStringLiteral(": ") + process.errorString());
    process.write(statements.toUtf8());
    process.closeWriteChannel(); // the end of the input ends the last statement
    process.waitForFinished(-1);

    ClientOutcome outcome;
    // A client killed by a signal reports the signal's number, never 0.
    outcome.status = process.exitCode();
    outcome.succeeded = process.exitStatus() == QProcess::NormalExit && outcome.status == 0;
    if (!outcome.succeeded && outcome.status == 0)
        outcome.status = -1;
    outcome.out = utf8Lossy(process.readAllStandardOutput());
    outcome.err = utf8Lossy(process.readAllStandardError());
    return outcome;
}

// Runs the client and throws when it does not exit with 0: a statement the server (or the
// client) refused is an Error of the domain "MySQL" with the error's number, its line and the
// database; anything else, a failure to connect first of all, is dbUnreachable("mysql
// exit=<n>: <start of the error output>"). The client's echo of a failed statement is in
// neither.
ClientOutcome runChecked(const QString &client, const QStringList &arguments, const QString &password,
                         const QString &statements, const std::optional<QString> &database)
{
    ClientOutcome outcome = runClient(client, arguments, password, statements);
    if (outcome.succeeded)
        return outcome;
    const MysqlClientFailure failure = MysqlClientFailure::read(outcome.err);
    if (failure.kind == MysqlClientFailure::Statement)
        throw Error(QStringLiteral("MySQL"), failure.code,
                    failure.statementDescription(database, PipelineDB::kStderrLimit));
    throw TaskError::dbUnreachable(QStringLiteral("mysql exit=") + QString::number(outcome.status) +
                                   QStringLiteral(": ") +
                                   text::graphemePrefix(withoutStatementEcho(outcome.err), PipelineDB::kStderrLimit));
}

// The client's arguments for one request: the connection, batch output in utf8mb4 with TLS off
// for a loopback host (as the client's flavour spells it), its sandbox and no echo of failed
// statements where it knows them, a connect time-out when given and the read-only session when
// asked for. The statements go to the input, where the client reads and reports them as it
// does those of --execute.
QStringList clientArguments(const QString &client, const PipelineDB::Credentials &c, bool withDatabase,
                            std::optional<int> connectTimeoutSeconds, MySQLAccess access = MySQLAccess::ReadWrite)
{
    QStringList arguments{
        QStringLiteral("--host=") + c.host,
        QStringLiteral("--port=") + QString::number(c.port),
        QStringLiteral("--user=") + c.user,
    };
    if (withDatabase)
        arguments << QStringLiteral("--database=") + c.database;
    arguments << QStringLiteral("--batch") << QStringLiteral("--default-character-set=utf8mb4");
    if (PipelineDB::isLoopbackHost(c.host))
        arguments << MysqlClientFlavor::tlsOffArgument(client);
    arguments << MysqlClientFlavor::guardArguments(client);
    if (connectTimeoutSeconds)
        arguments << QStringLiteral("--connect-timeout=") + QString::number(*connectTimeoutSeconds);
    if (access == MySQLAccess::ReadOnly)
        arguments << QStringLiteral("--init-command=SET SESSION TRANSACTION READ ONLY");
    return arguments;
}

} // namespace

QStringList PipelineDB::defaultClientLocations()
{
    return {
        QStringLiteral("/usr/local/opt/mysql-client/bin/mysql"),
        QStringLiteral("/opt/homebrew/opt/mysql-client/bin/mysql"),
        QStringLiteral("/opt/homebrew/bin/mysql"),
        QStringLiteral("/usr/local/bin/mysql"),
        QStringLiteral("/usr/bin/mysql"),
    };
}

PipelineDB::PipelineDB(QStringList clientLocations) : clientLocations_(std::move(clientLocations)) {}

PipelineDB &PipelineDB::shared()
{
    static PipelineDB instance;
    return instance;
}

QString PipelineDB::resolveMysqlBinary() const
{
    for (const QString &location : clientLocations_) {
        const QFileInfo info(location);
        if (info.isFile() && info.isExecutable())
            return location;
    }
    throw TaskError::credentialMissing(QString::fromUtf8(kClientMissing));
}

QString PipelineDB::runSQLAdHoc(const QString &host, int port, const QString &user, const QString &password,
                                const std::optional<QString> &database, const QString &sql, MySQLAccess access) const
{
    const QString client = resolveMysqlBinary();
    const Credentials c{host, port, user, password, database.value_or(QString())};
    const ClientOutcome outcome =
        runChecked(client, clientArguments(client, c, database.has_value(), kConnectTimeoutSeconds, access), password,
                   sql, database);
    return outcome.out.isEmpty() ? outcome.err : outcome.out;
}

bool PipelineDB::isLoopbackHost(const QString &host)
{
    return host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 || host == QLatin1String("127.0.0.1") ||
           host == QLatin1String("::1");
}

PipelineDB::Credentials PipelineDB::credentials(const QString &database) const
{
    const UserDefaults settings = UserDefaults::standard();
    const std::optional<QVariant> host = settings.value(QStringLiteral("setup_db_host"));
    if (!host)
        throw TaskError::credentialMissing(QString::fromUtf8(kNotConfigured));

    Credentials credentials;
    const bool hostIsText = host->typeId() == QMetaType::QString || host->typeId() == QMetaType::QStringList;
    credentials.host =
        hostIsText ? settings.string(QStringLiteral("setup_db_host")).value_or(QString()) : QStringLiteral("127.0.0.1");
    credentials.port = 3306;
    if (const std::optional<QString> port = settings.string(QStringLiteral("setup_db_port"))) {
        const std::optional<qint64> value = text::parseStrictInt(*port);
        if (value && *value >= std::numeric_limits<int>::min() && *value <= std::numeric_limits<int>::max())
            credentials.port = static_cast<int>(*value);
    }
    credentials.user = settings.string(QStringLiteral("setup_db_user")).value_or(QStringLiteral("root"));
    credentials.password = MysqlPassword::load().value_or(QString());
    credentials.database = database;
    return credentials;
}

QString PipelineDB::runStored(const QString &sql, const QString &database) const
{
    const Credentials c = credentials(database);
    const QString client = resolveMysqlBinary();
    return runChecked(client, clientArguments(client, c, true, std::nullopt), c.password, sql, c.database).out;
}

void PipelineDB::runSQL(const QString &sql, const QString &database) const
{
    runStored(sql, database);
}

Rows PipelineDB::query(const QString &sql, const QString &database) const
{
    return parseBatchOutput(runStored(sql, database));
}

std::optional<Row> PipelineDB::queryFirst(const QString &sql, const QString &database) const
{
    Rows rows = query(sql, database);
    if (rows.empty())
        return std::nullopt;
    return std::move(rows.front());
}

QString PipelineDB::unescapeCell(QStringView cell)
{
    QString out;
    out.reserve(cell.size());
    for (qsizetype i = 0; i < cell.size(); ++i) {
        const QChar c = cell[i];
        if (c == QLatin1Char('\\') && i + 1 < cell.size()) {
            const QChar next = cell[i + 1];
            QChar replaced;
            if (next == QLatin1Char('\\'))
                replaced = QLatin1Char('\\');
            else if (next == QLatin1Char('n'))
                replaced = QLatin1Char('\n');
            else if (next == QLatin1Char('t'))
                replaced = QLatin1Char('\t');
            else if (next == QLatin1Char('0'))
                replaced = QChar(0);
            else {
                out += c;
                continue;
            }
            out += replaced;
            ++i;
            continue;
        }
        out += c;
    }
    return out;
}

Rows PipelineDB::parseBatchOutput(const QString &output)
{
    Rows rows;
    if (output.isEmpty())
        return rows;
    const QList<QStringView> lines = QStringView(output).split(QLatin1Char('\n'));
    const QList<QStringView> names = lines.front().split(QLatin1Char('\t'));
    static const QString nullMarker = QStringLiteral("\\N");
    for (qsizetype l = 1; l < lines.size(); ++l) {
        if (lines[l].isEmpty())
            continue;
        const QList<QStringView> cells = lines[l].split(QLatin1Char('\t'));
        Row row;
        for (qsizetype c = 0; c < names.size(); ++c) {
            const QString name = names[c].toString();
            if (c >= cells.size() || cells[c] == nullMarker)
                row.remove(name);
            else
                row.set(name, unescapeCell(cells[c]));
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

QString PipelineDB::escape(const QString &text)
{
    QString out;
    out.reserve(text.size() + 2);
    out += QLatin1Char('\'');
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '\\':
            out += QLatin1String("\\\\");
            break;
        case '\'':
            out += QLatin1String("''");
            break;
        case '\n':
            out += QLatin1String("\\n");
            break;
        case '\t':
            out += QLatin1String("\\t");
            break;
        case 0:
            out += QLatin1String("\\0");
            break;
        default:
            out += c;
        }
    }
    out += QLatin1Char('\'');
    return out;
}

QString PipelineDB::escape(const QVariant &value)
{
    if (value.typeId() == QMetaType::Bool)
        return escape(value.toBool());
    // NULL and numbers are written as the local store writes them; whatever the store would
    // quote is a text here.
    const QString local = ZadodeduvDB::escape(value);
    if (!local.startsWith(QLatin1Char('\'')))
        return local;
    return escape(value.toString());
}

} // namespace zd
