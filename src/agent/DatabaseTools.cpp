/*
 * Registers query_database, list_tables and describe_table in the tool table as one group that
 * shares the services. Each tool reads its arguments from the call and answers an "Error: ..."
 * text when one is missing or refused. Otherwise it hands a statement to run, which takes the
 * connection values from services.credentials() at that moment and passes the call's tracker on to
 * runMySQL.
 */
#include "agent/DatabaseTools.h"

#include "agent/SqlGuard.h"

namespace zd {

namespace {

QString run(const DatabaseToolServices &services, const QString &database, const QString &sql, MySQLAccess access,
            const ToolCall &call)
{
    // The credentials function is called here, on each tool call, so a change in the settings
    // shows in the next call without re-registering the tools.
    return runMySQL(services.credentials(), database, sql, access, *services.client, call.tracker);
}

QString queryDatabase(const DatabaseToolServices &services, const ToolArgs &args, const ToolCall &call)
{
    const std::optional<QString> database = args.text(QStringLiteral("database"));
    const std::optional<QString> sql = args.text(QStringLiteral("sql"));
    if (!database || !sql)
        return QStringLiteral("Error: Missing params");
    // Nothing runs before the inspection. The checks below go in this order, so a text that both
    // truncates a table and holds client commands gets the DROP/TRUNCATE answer.
    const SqlInspection inspection = SqlInspection::of(*sql, call.stop);
    if (inspection.dropsOrTruncates)
        return QStringLiteral(
            "Error: DROP/TRUNCATE operations are not allowed for safety. Use DELETE with WHERE clause instead.");
    if (!inspection.unclear.isEmpty())
        return QStringLiteral("Error: SQL refused, the mysql client or server could read it other than the guard "
                              "does: ") +
               inspection.unclear + QStringLiteral(". Nothing was run.");
    if (!inspection.clientCommands.isEmpty())
        return QStringLiteral("Error: mysql client commands are not allowed: ") +
               inspection.clientCommands.join(QStringLiteral(", ")) + QStringLiteral(". Send SQL statements only.");
    // Only a text the inspection finds to read only gets a read-only session; any other accepted
    // text runs read-write.
    return run(services, *database, *sql, inspection.readsOnly ? MySQLAccess::ReadOnly : MySQLAccess::ReadWrite, call);
}

QString listTables(const DatabaseToolServices &services, const ToolArgs &args, const ToolCall &call)
{
    const std::optional<QString> database = args.text(QStringLiteral("database"));
    if (!database)
        return QStringLiteral("Error: Missing database");
    return run(services, *database, QStringLiteral("SHOW TABLES"), MySQLAccess::ReadOnly, call);
}

QString describeTable(const DatabaseToolServices &services, const ToolArgs &args, const ToolCall &call)
{
    const std::optional<QString> database = args.text(QStringLiteral("database"));
    const std::optional<QString> table = args.text(QStringLiteral("table"));
    if (!database || !table)
        return QStringLiteral("Error: Missing params");
    QString name = *table;
    // Backticks and semicolons are dropped before the name is wrapped in backticks, so a table
    // argument "a`b;c" is sent as DESCRIBE `abc`.
    name.remove(QLatin1Char('`')).remove(QLatin1Char(';'));
    return run(services, *database, QStringLiteral("DESCRIBE `") + name + QLatin1Char('`'), MySQLAccess::ReadOnly,
               call);
}

} // namespace

void addDatabaseTools(ToolTable &table, DatabaseToolServices services)
{
    table.addGroup(std::move(services),
                   {{"query_database", queryDatabase}, {"list_tables", listTables}, {"describe_table", describeTable}});
}

} // namespace zd
