#pragma once

#include "agent/ToolTable.h"

namespace zd {

// The program's tool table.
//
// Tools come in groups, each added by one function that takes the services it works with:
//     addFileTools(table);
//     addShellTools(table, ShellToolServices::standard());
//     addDatabaseTools(table, DatabaseToolServices::standard());
// A group's services are a struct of its own (`<Group>ToolServices`) whose standard() gives
// the program's shared services; tests pass their own (fakes, shorter clocks). A new group
// adds its struct, its function, and one line to standard().
class ChatTools {
public:
    ChatTools() = delete;

    static ToolTable standard();
};

} // namespace zd
