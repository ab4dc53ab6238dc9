#pragma once

#include "agent/ShellRunner.h"
#include "agent/ToolTable.h"

#include <functional>

namespace zd {

// What the shell and search tools use: the runner (its clocks) and the lookup of a program on
// PATH (empty when absent); search_code asks for "rg" and falls back to "grep".
struct ShellToolServices {
    ShellRunner runner;
    std::function<QString(const QString &name)> findProgram;

    static ShellToolServices standard();
};

// run_command, search_code and find_files. run_command runs its command as shell text in the
// login shell, in the project folder; the search tools run rg or grep and find from argument
// vectors (a pattern or a path is never shell text), keep the first lines and make the paths
// relative to the install directory, which is their working folder.
void addShellTools(ToolTable &table, ShellToolServices services);

} // namespace zd
