/*
 * Two EnvironmentLookup sources: the live process environment, read at each call, and a map moved
 * into the lambda.
 */
#include "core/Environment.h"

namespace zd {

EnvironmentLookup processEnvironment()
{
    return [](const QString &name) -> std::optional<QString> {
        const QByteArray key = name.toLocal8Bit();
        // Checked first, so an unset name gives nothing rather than the empty text.
        if (!qEnvironmentVariableIsSet(key.constData()))
            return std::nullopt;
        return qEnvironmentVariable(key.constData());
    };
}

EnvironmentLookup environmentOf(QMap<QString, QString> variables)
{
    return [variables = std::move(variables)](const QString &name) -> std::optional<QString> {
        const auto it = variables.constFind(name);
        if (it == variables.constEnd())
            return std::nullopt;
        return *it;
    };
}

} // namespace zd
