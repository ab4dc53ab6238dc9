#pragma once

#include <QString>

namespace zd {

// Which mysql command-line client a program file is, and what that means for its options.
// Debian's `mysql` is MariaDB's client, which refuses Oracle's "--ssl-mode=DISABLED" as an
// unknown variable and spells the same wish "--skip-ssl". Every caller that runs the client
// (the MySQL adapter, the chat's own MySQL runner) takes its TLS option from here.
class MysqlClientFlavor {
public:
    enum Kind { MariaDB, Oracle };

    MysqlClientFlavor() = delete;

    // The flavour of the client at `clientPath`, found by running it once with "--version"
    // (whose text names MariaDB for MariaDB's client) and remembered for the process. A client
    // that cannot be asked counts as Oracle's and is asked again next time. Blocking; safe from
    // any thread.
    static Kind of(const QString &clientPath);
    // The argument that turns TLS off: "--skip-ssl" for MariaDB, "--ssl-mode=DISABLED" for Oracle.
    static QString tlsOffArgument(const QString &clientPath);
    static QString tlsOffArgument(Kind kind);
    // The flavour a "--version" text names.
    static Kind fromVersionText(const QString &versionText);
};

} // namespace zd
