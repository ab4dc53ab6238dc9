#pragma once

namespace zd {

class TaskRegistry;

// Registers every task macro of the program, in the start-up order.
void registerAllMacros(TaskRegistry &registry);

} // namespace zd
