#pragma once

#include "core/net/HttpClient.h"

#include <QString>

#include <functional>
#include <stop_token>

namespace zd {

// The files of one installation, as the installer script sees them.
struct InstallerPaths {
    QString log;     // appended to, every command traced
    QString program; // the executable replaced (the old one stays as <program>.previous)
    QString staged;  // the new executable, on the program's file system
    QString staging; // the folder holding it, removed after the swap
    QString package; // the downloaded zip, removed after the swap
    QString script;  // the script itself, removed after the swap
};

// The parts of an installation that run before the program ends: unpacking the package next
// to the program, and the script that swaps the executables once the program has gone.
class UpdateInstaller {
public:
    UpdateInstaller() = delete;

    // Downloads the package `request` names into `target` (mode 0600; a file in the update work
    // folder, which the program owns, so its writer sweeps it), hashing it on the way:
    // the file takes its name only when the whole body came with a 2xx status and its sha256
    // is `sha256` (lower-case hex), so a refused package leaves nothing. `progress` gets the
    // bytes written and the announced size (-1 when none) after each piece. Throws HttpError,
    // zd::Cancelled, the "File" error, or an UpdateInstaller error ("HTTP 404", or
    // "更新包校验失败 (sha256 不符)").
    static void download(const HttpRequest &request, const QString &target, const QString &sha256, std::stop_token stop,
                         const std::function<void(qint64 written, qint64 total)> &progress);

    struct Staged {
        QString staging; // the new folder "Zadodeduv-extract-XXXXXXXX" beside the program
        QString program; // the unpacked executable inside it, mode 0755
    };

    // Unpacks `package` into a new 0700 folder beside `programFile` (so the swap is a rename)
    // and finds the executable named like the program's file at the top of the archive or one
    // folder down; it must be an ELF file. An archive with an unsafe entry or past the zip
    // limits is refused before anything is written. Throws on any failure (the description is
    // the user's text), after removing the folder.
    static Staged stage(const QString &package, const QString &programFile);

    // The bash script that waits (up to about 15 s) for the process whose id is its first
    // argument to end, moves the program aside and the staged one into its place (two
    // renames; the old one goes back when the second fails), removes the staging folder,
    // package and itself, and starts the program in a session of its own. Any failure logs
    // "ERROR: ..." and starts the old program again.
    static QString script(const InstallerPaths &paths);

    // The text with \ " $ and ` escaped, for a place between double quotes in the script.
    static QString quoted(const QString &text);
};

} // namespace zd
