#pragma once

#include "agent/MySQLRunner.h"
#include "agent/ToolTable.h"

#include <functional>

namespace zd {

// What the database tools use: the mysql client adapter and where the connection values come
// from (the settings, read at every call).
struct DatabaseToolServices {
    const PipelineDB *client = &PipelineDB::shared();
    std::function<ChatDBCredentials()> credentials = chatDBCredentials;

    static DatabaseToolServices standard() { return {}; }
};

// query_database, list_tables and describe_table on the user's MySQL server. list_tables and
// describe_table, and query_database for a text that only reads, run in a read-only session;
// query_database refuses any text that would drop, truncate or replace a table, database or
// schema, that the client or server could read other than the guard does, or that holds
// client commands reaching beyond the session (SqlInspection); a refused text runs nothing.
void addDatabaseTools(ToolTable &table, DatabaseToolServices services);

} // namespace zd
