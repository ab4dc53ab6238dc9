/*
 * Builds zsh login-shell argument lists and points a QProcess at them. arguments wraps each body
 * in one save, clear, prologue and restore text; execInFolder builds on it by passing the folder
 * as the first word, and prepare takes either result.
 */
#include "core/process/LoginShell.h"

#include "core/process/ProcessGroup.h"

#include <QProcess>

namespace zd {

QString LoginShell::prologue()
{
    return QStringLiteral("export PATH=/opt/homebrew/bin:/usr/local/bin:$HOME/.nvm/versions/node/*/bin:$PATH && "
                          "[ -s \"$HOME/.nvm/nvm.sh\" ] && source \"$HOME/.nvm/nvm.sh\" 2>/dev/null; ");
}

QStringList LoginShell::arguments(const QString &body, const QStringList &words)
{
    // zsh arrays keep every word intact, empty ones included.
    const QString text = QStringLiteral("__zd_words=(\"$@\"); set --; ") + prologue() +
                         QStringLiteral("set -- \"${__zd_words[@]}\"; unset __zd_words; ") + body;
    // "zd" fills $0, so the words start at $1.
    QStringList args{QStringLiteral("-l"), QStringLiteral("-c"), text, QStringLiteral("zd")};
    args += words;
    return args;
}

QStringList LoginShell::execInFolder(const QString &folder, const QStringList &command, int niceness)
{
    const QString nice =
        niceness != 0 ? QStringLiteral("nice -n ") + QString::number(niceness) + QLatin1Char(' ') : QString();
    QStringList words{folder};
    words += command;
    // With folder "/tmp" and command ["npm", "run"], the shell sees $1="/tmp", changes into it,
    // shifts it off and execs "npm" "run".
    return arguments(QStringLiteral("cd -- \"$1\" && shift && exec ") + nice + QStringLiteral("\"$@\""), words);
}

void LoginShell::prepare(QProcess &process, const QStringList &arguments)
{
    process.setProgram(QString::fromLatin1(kShell));
    process.setArguments(arguments);
    ProcessGroup::placeInOwnGroup(process);
}

} // namespace zd
