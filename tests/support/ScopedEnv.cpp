/*
 * Remembers one variable's earlier state, applies the new one, and restores that state on
 * destruction.
 */
#include "support/ScopedEnv.h"

#include <QtGlobal>

namespace zd::test {

ScopedEnv::ScopedEnv(const char *name, std::optional<QByteArray> value) : name_(name)
{
    // Testing whether the variable is set, not whether it is empty, keeps a set-but-empty variable
    // apart from an unset one.
    if (qEnvironmentVariableIsSet(name))
        saved_ = qgetenv(name);
    if (value)
        qputenv(name, *value);
    else
        qunsetenv(name);
}

ScopedEnv::~ScopedEnv()
{
    if (saved_)
        qputenv(name_.constData(), *saved_);
    else
        qunsetenv(name_.constData());
}

} // namespace zd::test
