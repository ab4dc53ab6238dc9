/*
 * Keeps the program's single start-up hint holder and signals listeners only when the hint
 * actually changes.
 */
#include "bridge/InChromeDaemonRunner.h"

namespace zd {

InChromeDaemonRunner &InChromeDaemonRunner::shared()
{
    static InChromeDaemonRunner runner;
    return runner;
}

void InChromeDaemonRunner::setStartupHint(const std::optional<QString> &hint)
{
    if (hint == startupHint_)
        return;
    startupHint_ = hint;
    emit startupHintChanged();
}

} // namespace zd
