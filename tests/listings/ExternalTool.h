#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace zd::test {

// Real programs that read what our code wrote, so a file is checked by a reader that is not ours.
struct ToolResult {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};
// Runs a real program to its end (at most a minute).
ToolResult runTool(const QString &program, const QStringList &args, const QString &workDir = QString());
// Runs a Python script with /usr/bin/python3; `args` arrive as sys.argv[1:].
ToolResult runPython(const QString &script, const QStringList &args = {});

} // namespace zd::test
