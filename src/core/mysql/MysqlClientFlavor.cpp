/*
 * Runs a mysql client once with "--help" per program path, turns the text's first line and its
 * option list into Traits, and keeps them in a process-wide hash behind a mutex. traitsOf is the
 * entry point, and of, tlsOffArgument and guardArguments all build on it. A client that fails to
 * start, times out or exits badly is not cached, so the next call asks it again.
 */
#include "core/mysql/MysqlClientFlavor.h"

#include <QHash>
#include <QProcess>
#include <QRegularExpression>

#include <mutex>
#include <optional>

namespace zd {

namespace {

// The limit applies to starting and to finishing separately, so a hung client can block a caller
// for about ten seconds before it is killed.
constexpr int kHelpTimeoutMs = 5000;

std::mutex &cacheMutex()
{
    static std::mutex m;
    return m;
}

QHash<QString, MysqlClientFlavor::Traits> &cache()
{
    static QHash<QString, MysqlClientFlavor::Traits> known;
    return known;
}

std::optional<QString> helpText(const QString &clientPath)
{
    QProcess process;
    process.setProgram(clientPath);
    process.setArguments({QStringLiteral("--help")});
    // With standard input at the null device, a client that waits for input sees end of file
    // instead of blocking.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start();
    if (!process.waitForStarted(kHelpTimeoutMs))
        return std::nullopt;
    if (!process.waitForFinished(kHelpTimeoutMs)) {
        process.kill();
        // Waiting after the kill lets the process be reaped before the QProcess is destroyed.
        process.waitForFinished(-1);
        return std::nullopt;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(process.readAll());
}

// Whether the option list of a help text has `option`: a line that begins with it, after the
// short indentation of option lines (descriptions are indented further) and any short form:
// "  --sandbox  ...", "  -c, --comments  ...".
bool listsOption(const QString &helpText, const QString &option)
{
    // Up to four spaces of indentation match an option line, while deeper description lines do
    // not; the lookahead keeps "--sandbox" from matching a longer option such as "--sandboxed".
    const QRegularExpression line(QStringLiteral("^ {0,4}(?:-\\w, )?") + QRegularExpression::escape(option) +
                                      QStringLiteral("(?![\\w-])"),
                                  QRegularExpression::MultilineOption);
    return line.match(helpText).hasMatch();
}

} // namespace

MysqlClientFlavor::Kind MysqlClientFlavor::fromVersionText(const QString &text)
{
    return text.contains(QLatin1String("mariadb"), Qt::CaseInsensitive) ? MariaDB : Oracle;
}

MysqlClientFlavor::Traits MysqlClientFlavor::fromHelpText(const QString &text)
{
    Traits traits;
    traits.kind = fromVersionText(text.section(QLatin1Char('\n'), 0, 0));
    // "--sandbox" wins when both options are listed.
    if (listsOption(text, QStringLiteral("--sandbox")))
        traits.sandboxArgument = QStringLiteral("--sandbox");
    else if (listsOption(text, QStringLiteral("--system-command")))
        traits.sandboxArgument = QStringLiteral("--system-command=OFF");
    if (listsOption(text, QStringLiteral("--print-query-on-error")))
        traits.quietErrorsArgument = QStringLiteral("--skip-print-query-on-error");
    return traits;
}

MysqlClientFlavor::Traits MysqlClientFlavor::traitsOf(const QString &clientPath)
{
    {
        // The lock is released before the client runs, so two threads may both run it; the later
        // insert stores the same traits.
        std::lock_guard lock(cacheMutex());
        const auto it = cache().constFind(clientPath);
        if (it != cache().constEnd())
            return *it;
    }
    const std::optional<QString> text = helpText(clientPath);
    if (!text)
        return {};
    const Traits traits = fromHelpText(*text);
    std::lock_guard lock(cacheMutex());
    cache().insert(clientPath, traits);
    return traits;
}

MysqlClientFlavor::Kind MysqlClientFlavor::of(const QString &clientPath)
{
    return traitsOf(clientPath).kind;
}

QString MysqlClientFlavor::tlsOffArgument(Kind kind)
{
    return kind == MariaDB ? QStringLiteral("--skip-ssl") : QStringLiteral("--ssl-mode=DISABLED");
}

QString MysqlClientFlavor::tlsOffArgument(const QString &clientPath)
{
    return tlsOffArgument(of(clientPath));
}

QStringList MysqlClientFlavor::guardArguments(const QString &clientPath)
{
    const Traits traits = traitsOf(clientPath);
    QStringList arguments;
    // Sandbox comes first, then quiet errors; empty ones are skipped, so the list may be empty.
    for (const QString &argument : {traits.sandboxArgument, traits.quietErrorsArgument})
        if (!argument.isEmpty())
            arguments << argument;
    return arguments;
}

} // namespace zd
