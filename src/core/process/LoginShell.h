#pragma once

#include <QString>
#include <QStringList>

class QProcess;

namespace zd {

// The one way the program starts a child that needs the user's own tools (node, npm, nvm):
// through the login shell, `/bin/zsh -l -c <text> zd <words>...`, after a prologue that puts
// the usual tool folders on PATH and loads nvm when it is installed.
//
// Words (a script path, option values, a folder) are never spliced into the command text: they
// reach the shell as positional parameters, so "5; rm -rf ~" or "it's" stays one argument and
// nothing in it is interpreted. nvm.sh reads the positional parameters when it is sourced (a
// word "--install" would make it install a node), so the prologue runs with none: the text
// saves them, clears them, runs the prologue and puts them back.
class LoginShell {
public:
    LoginShell() = delete;

    static constexpr const char *kShell = "/bin/zsh";

    // "export PATH=...:$PATH && [ -s "$HOME/.nvm/nvm.sh" ] && source "$HOME/.nvm/nvm.sh"
    // 2>/dev/null; ": harmless when nvm or the folders are absent.
    static QString prologue();

    // The shell's arguments running `body` after the prologue, with `words` as "$1", "$2", ...
    // The body is shell text run as it stands; data goes in `words`, never into the body.
    static QStringList arguments(const QString &body, const QStringList &words = {});

    // The shell's arguments running `command` (a program and its arguments) in `folder`,
    // `exec`ed under `nice -n <niceness>` (no nice when 0), so the command itself is the
    // process the caller started.
    static QStringList execInFolder(const QString &folder, const QStringList &command, int niceness = 0);

    // Points `process` at the shell with `arguments`, in a process group of its own (see
    // ProcessGroup). Channels, working folder and environment are the caller's.
    static void prepare(QProcess &process, const QStringList &arguments);
};

} // namespace zd
