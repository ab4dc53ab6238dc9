/*
 * Runs outside programs and the system Python from tests, capturing the exit code and both output
 * streams, so that files written by the program are checked by another reader.
 */
#include "ExternalTool.h"

#include <QProcess>

namespace zd::test {

ToolResult runTool(const QString &program, const QStringList &args, const QString &workDir)
{
    QProcess process;
    if (!workDir.isEmpty())
        process.setWorkingDirectory(workDir);
    process.start(program, args);
    ToolResult result;
    // The program gets ten seconds to start. On failure only err is set, and exitCode stays -1.
    if (!process.waitForStarted(10000)) {
        result.err = "cannot start " + program.toUtf8();
        return result;
    }
    // Closing stdin lets a program that reads input see its end instead of waiting.
    process.closeWriteChannel();
    process.waitForFinished(60000);
    // A crashed program reports -1 rather than an exit code.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

ToolResult runPython(const QString &script, const QStringList &args)
{
    return runTool(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), script} + args);
}

} // namespace zd::test
