#pragma once

#include "agent/ProcessTracker.h"
#include "tasks/PipelineDB.h"

#include <QString>

namespace zd {

// Where the chat's database tools connect: the settings setup_db_host ("localhost" when
// absent), setup_db_port (a decimal integer with an optional sign, else 3306), setup_db_user
// ("root" when absent), and the stored database password (MysqlPassword; empty when none). A
// setting that holds an empty text gives the empty text, not the default.
struct ChatDBCredentials {
    QString host;
    int port = 3306;
    QString user;
    QString password;
};

// Read anew at every call. Blocking (the secret file is read); any thread.
ChatDBCredentials chatDBCredentials();

// One request of the chat to the MySQL server through the mysql client (PipelineDB's ad hoc
// request), as the tool's answer: the client's batch output (its error output when the output
// is empty), "(empty result)" for nothing, cut to 5,000 characters and "\n... (truncated)";
// "Error: " and the description for a missing client, a failed start or a non-zero exit.
// `database` empty: no database is chosen. While it runs, the tracker shows "mysql query"
// (which cancel() cannot end). Blocking: worker threads only. Never throws.
QString runMySQL(const ChatDBCredentials &credentials, const QString &database, const QString &sql, MySQLAccess access,
                 const PipelineDB &client = PipelineDB::shared(), ProcessTracker &tracker = ProcessTracker::shared());

} // namespace zd
