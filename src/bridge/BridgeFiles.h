#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace zd {

// The bridge's files in ~/.zadodeduv-in-chrome (owner-only folder): "token" and "port", which
// the bridge writes and its client and the browser extension's pairing read, and "user.json",
// the signed-in account, which the account service writes and the bridge only reads.
class BridgeFiles {
public:
    static QString folder();
    static QString tokenFile();
    static QString portFile();
    static QString pairFile();

    // Creates the folder (and its parents) and makes it 0700. False on failure.
    static bool ensureFolder();

    // The token from the token file, trimmed of white space and line ends. When the file is
    // missing, unreadable, not UTF-8 or blank, a new 64-digit token is made, written (0600)
    // and returned; a failed write is ignored and the new token still used for this run.
    static QString loadOrCreateToken();

    // The token file's text, trimmed of white space and line ends; nothing when the file is
    // missing, unreadable, not UTF-8 or blank. Creates nothing.
    static std::optional<QString> readToken();

    // Replaces the port file with the port in decimal, no line end (0600); failures ignored.
    static void writePort(quint16 port);

    // Removes the port file when it names `port` (the program that listened there is leaving);
    // a file naming another port belongs to another copy and stays.
    static void removePortIfItNames(quint16 port);

    // The port file's port: an optional sign and decimal digits (white space and line ends
    // around them ignored) naming 1 to 65535; nothing for anything else or an unreadable file.
    static std::optional<quint16> readPort();

    // The pair file's JSON object when it exists, parses as an object and has the key "id"
    // (whatever its value); nothing otherwise.
    static std::optional<QJsonObject> readPairedUser();
};

} // namespace zd
