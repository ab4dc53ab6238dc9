/*
 * Builds the agent's search_code, find_files and run_command tools on a ShellToolServices value.
 * The two search tools validate their arguments, resolve the path inside the install directory,
 * build an argument vector for rg, grep or find, and wrap it through searchCommand into a
 * ChildCommand. That command is run by the shared ShellRunner. run_command instead hands its text
 * to the runner's login shell. addShellTools registers all three in one table group that owns the
 * services, so every tool sees the same runner clocks and program lookup.
 */
#include "agent/ShellTools.h"

#include "agent/ProjectPath.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sys/stat.h>

namespace zd {

namespace {

// Output caps in characters, passed to the runner as maxOutput; longer output is cut there with a
// truncation note. kFindLines instead caps find's output at 100 lines.
constexpr qsizetype kSearchOutput = 15000;
constexpr qsizetype kFindOutput = 10000;
constexpr qsizetype kCommandOutput = 10000;
constexpr qsizetype kFindLines = 100;

// Folders the search tools never look into.
const QStringList &skippedFolders()
{
    static const QStringList folders{QStringLiteral("node_modules"), QStringLiteral(".git"), QStringLiteral("dist"),
                                     QStringLiteral(".next")};
    return folders;
}

QString programOr(const ShellToolServices &services, const QString &name)
{
    const QString found = services.findProgram ? services.findProgram(name) : QString();
    // An empty lookup result, or no lookup function at all, falls back to a fixed path; for
    // example "grep" becomes "/usr/bin/grep".
    return found.isEmpty() ? QStringLiteral("/usr/bin/") + name : found;
}

ChildCommand searchCommand(const QString &program, const QStringList &arguments, const QString &root,
                           qsizetype maxLines)
{
    ChildCommand command;
    command.program = program;
    command.arguments = arguments;
    command.workingDir = root;
    command.keepErrors = false;
    // The tracker label is the program's file name followed by its arguments. For example,
    // "/usr/bin/find" with arguments "/a -name x" gives "find /a -name x".
    command.trackerName = QFileInfo(program).fileName() + QLatin1Char(' ') + arguments.join(QLatin1Char(' '));
    command.maxLines = maxLines;
    // Removing "root/" wherever it occurs turns absolute results into paths relative to the
    // install directory. For example, with root "/home/u/app", "/home/u/app/src/a.cpp" prints as
    // "src/a.cpp".
    command.strip = root + QLatin1Char('/');
    command.reportOwnStatus = false;
    // A FIFO swapped in after the kind check, or a vast tree, would hold the searcher until the
    // watchdog: nobody waits for it once the call is given up.
    command.endsWithCaller = true;
    return command;
}

QString searchCode(const ShellToolServices &services, const ToolArgs &args, const ToolCall &call)
{
    const std::optional<QString> pattern = args.text(QStringLiteral("pattern"));
    if (!pattern || pattern->isEmpty())
        return QStringLiteral("Error: Missing pattern");
    const QString installDir = call.installDir();
    const std::optional<QString> target = ProjectPath::resolve(
        installDir, args.text(QStringLiteral("path")).value_or(QString()), ProjectPath::Use::Read, true);
    if (!target)
        return ProjectPath::outsideAnswer();
    // A FIFO or device named outright would be read by the child until the watchdog: a FIFO
    // never answers, /dev/zero never ends. Only a folder or a regular file is searched (the
    // searchers skip other kinds they meet inside a folder themselves).
    struct stat st {};
    // The error is returned only when stat succeeds and finds another kind. A path that stat
    // cannot reach still goes to the searcher, which then gives its own answer.
    if (::stat(QFile::encodeName(*target).constData(), &st) == 0 && !S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode))
        return QStringLiteral("Error: cannot search ") + *target + QStringLiteral(": not a regular file");
    const std::optional<QString> filePattern = args.text(QStringLiteral("file_pattern"));
    const std::optional<qint64> context = args.integer(QStringLiteral("context"));
    const QString mode = args.text(QStringLiteral("output_mode")).value_or(QStringLiteral("content"));
    const bool caseInsensitive = args.boolean(QStringLiteral("case_insensitive")).value_or(false);
    const qint64 maxResults = args.integer(QStringLiteral("max_results")).value_or(100);

    const QString ripgrep = services.findProgram ? services.findProgram(QStringLiteral("rg")) : QString();
    QString program;
    QStringList arguments;
    // With rg found, the output mode picks -l for file names, -c for counts, and -n (line numbers)
    // for anything else. Context lines are added only in content mode and only for a positive
    // count.
    if (!ripgrep.isEmpty()) {
        program = ripgrep;
        arguments << QStringLiteral("--color=never");
        if (caseInsensitive)
            arguments << QStringLiteral("-i");
        if (mode == QLatin1String("files_with_matches"))
            arguments << QStringLiteral("-l");
        else if (mode == QLatin1String("count"))
            arguments << QStringLiteral("-c");
        else
            arguments << QStringLiteral("-n");
        if (context && *context > 0 && mode == QLatin1String("content"))
            arguments << QStringLiteral("-C") << QString::number(*context);
        if (filePattern)
            arguments << QStringLiteral("--glob") << *filePattern;
        for (const QString &folder : skippedFolders())
            arguments << QStringLiteral("--glob") << QLatin1Char('!') + folder;
    } else {
        // The grep arguments carry only recursion, line numbers, -i and --include; the mode,
        // context and folder exclusions are given to rg alone.
        program = programOr(services, QStringLiteral("grep"));
        arguments << QStringLiteral("-rn") << QStringLiteral("--color=never");
        if (caseInsensitive)
            arguments << QStringLiteral("-i");
        if (filePattern)
            arguments << QStringLiteral("--include=") + *filePattern;
    }
    // "--" ends the options, so a pattern or path that starts with '-' is read as an operand.
    arguments << QStringLiteral("--") << *pattern << *target;
    const QString root = ProjectPath::cleanRoot(installDir);
    // A negative max_results is clamped to 0. Otherwise it would reach maxLines as a negative
    // value, and -1 there means all lines.
    return services.runner.run(searchCommand(program, arguments, root, std::max<qint64>(maxResults, 0)), kSearchOutput,
                               call);
}

QString findFiles(const ShellToolServices &services, const ToolArgs &args, const ToolCall &call)
{
    const QString pattern = args.text(QStringLiteral("pattern")).value_or(QStringLiteral("*"));
    const QString installDir = call.installDir();
    const std::optional<QString> target = ProjectPath::resolve(
        installDir, args.text(QStringLiteral("path")).value_or(QString()), ProjectPath::Use::Read, true);
    if (!target)
        return ProjectPath::outsideAnswer();
    QStringList arguments{*target, QStringLiteral("-name"), pattern};
    for (const QString &folder : skippedFolders())
        arguments << QStringLiteral("-not") << QStringLiteral("-path")
                  << QStringLiteral("*/") + folder + QStringLiteral("/*");
    const QString root = ProjectPath::cleanRoot(installDir);
    return services.runner.run(searchCommand(programOr(services, QStringLiteral("find")), arguments, root, kFindLines),
                               kFindOutput, call);
}

QString runCommand(const ShellToolServices &services, const ToolArgs &args, const ToolCall &call)
{
    const std::optional<QString> project = args.text(QStringLiteral("project"));
    const std::optional<QString> command = args.text(QStringLiteral("command"));
    if (!project || !command)
        return QStringLiteral("Error: Missing params");
    // Running any command is the tool's job: the folder is where it starts, not a limit.
    return services.runner.runShellCommand(*command, call.installDir() + QLatin1Char('/') + *project, kCommandOutput,
                                           call);
}

} // namespace

ShellToolServices ShellToolServices::standard()
{
    // QStandardPaths::findExecutable searches PATH and returns an empty string when nothing is
    // found. In that case programOr falls back to /usr/bin.
    return {ShellRunner(), [](const QString &name) { return QStandardPaths::findExecutable(name); }};
}

void addShellTools(ToolTable &table, ShellToolServices services)
{
    table.addGroup(std::move(services),
                   {{"search_code", searchCode}, {"find_files", findFiles}, {"run_command", runCommand}});
}

} // namespace zd
