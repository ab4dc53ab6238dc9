/*
 * Builds the program's full tool table by passing one table to each group's add function in turn.
 * Every group except the file tools also gets its standard services.
 */
#include "agent/ChatTools.h"

#include "agent/BrowserTools.h"
#include "agent/DatabaseTools.h"
#include "agent/FileTools.h"
#include "agent/PlatformTools.h"
#include "agent/ShellTools.h"
#include "agent/TaskTools.h"
#include "agent/WebTools.h"

namespace zd {

ToolTable ChatTools::standard()
{
    ToolTable table;
    addBrowserTools(table, BrowserToolServices::standard());
    addDatabaseTools(table, DatabaseToolServices::standard());
    addFileTools(table);
    addPlatformTools(table, PlatformToolServices::standard());
    addShellTools(table, ShellToolServices::standard());
    addTaskTools(table, TaskToolServices::standard());
    addWebTools(table, WebToolServices::standard());
    return table;
}

} // namespace zd
