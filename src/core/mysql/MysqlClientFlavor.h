#pragma once

#include <QString>
#include <QStringList>

namespace zd {

// Which mysql command-line client a program file is, and what that means for its options.
// Debian's `mysql` is MariaDB's client, which refuses Oracle's "--ssl-mode=DISABLED" as an
// unknown variable and spells the same wish "--skip-ssl". Every caller that runs the client
// (the MySQL adapter, the chat's own MySQL runner) takes its options from here.
class MysqlClientFlavor {
public:
    enum Kind { MariaDB, Oracle };

    // What the client's "--help" text tells: the first line names MariaDB for MariaDB's client;
    // the options it lists say which of the optional arguments below it knows.
    struct Traits {
        Kind kind = Oracle;
        // The option that keeps the client's own commands from the shell and the files:
        // "--sandbox" where the client has it (MariaDB's newer clients), else
        // "--system-command=OFF" where it has that (Oracle's newer clients), else empty.
        QString sandboxArgument;
        // "--skip-print-query-on-error" where the client would otherwise repeat a failed
        // statement in its error output (MariaDB's newer clients), else empty.
        QString quietErrorsArgument;
    };

    MysqlClientFlavor() = delete;

    // The traits of the client at `clientPath`, found by running it once with "--help" and
    // remembered for the process. A client that cannot be asked counts as Oracle's without
    // either optional argument and is asked again next time. Blocking; safe from any thread.
    static Traits traitsOf(const QString &clientPath);
    static Kind of(const QString &clientPath);
    // The argument that turns TLS off: "--skip-ssl" for MariaDB, "--ssl-mode=DISABLED" for Oracle.
    static QString tlsOffArgument(const QString &clientPath);
    static QString tlsOffArgument(Kind kind);
    // The optional arguments of the traits that the client knows, in a fixed order.
    static QStringList guardArguments(const QString &clientPath);
    // The flavour a "--version" text (or the first line of "--help") names.
    static Kind fromVersionText(const QString &versionText);
    static Traits fromHelpText(const QString &helpText);
};

} // namespace zd
