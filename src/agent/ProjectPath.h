#pragma once

#include "core/files/UniqueFd.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace zd {

// Where a tool's `path` lands under the install directory, and whether it may go there.
//
// The target is the install directory, "/" and the path (an absolute path lands below the
// install directory too); with `emptyIsRoot` an empty path is the install directory itself.
// It must stay inside the install directory twice over:
//   - as text, once "." and ".." are resolved (a separator after the directory, so a sibling
//     "projects2" is not inside "projects");
//   - on the disk, with links resolved. A project folder (the first component) may be a link
//     to a folder elsewhere, as for the task runner; that folder is then inside too, unless it
//     holds the install directory (a link to the home folder opens nothing more). Any other
//     link that leads out is refused.
// An empty install directory, "/" itself, or a directory that resolves to "/" accepts nothing
// (every absolute path would pass), and neither does a path holding a NUL.
//
// The file tools open what they touch through open() and slot(): every component is looked up
// below a descriptor of the install directory (or of the linked project folder), so a link
// swapped in while a tool works can never lead it outside. The kernel does that in one call
// where it can (openat2 with RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS); when a link is on the way,
// or the kernel has no openat2, the components are walked one by one, each opened without
// following a link, and a link is followed by reading it and walking its target on from the
// folder that holds it: ".." goes back to the folder the walk came from, and an absolute
// target counts only when it names a place inside the install directory (or the project
// folder) as written there, which is then reached from that descriptor.
//
// resolve() is the check alone, for the paths handed to child processes (the search tools),
// which open them by name themselves.
class ProjectPath {
public:
    enum class Use { Read, Write };

    ProjectPath() = delete;

    // The target as text, checked on the disk: `Use::Write` does not follow a final link (a
    // write replaces the link), `Use::Read` does. The answer is the resolved text form, so a
    // ".." after a link can never lead elsewhere than the check saw. Nothing when refused.
    static std::optional<QString> resolve(const QString &installDir, const QString &path, Use use,
                                          bool emptyIsRoot = false);

    // What open() and slot() give: `shown` is the target as text (install directory, "/",
    // path, "." and ".." resolved), for the tools' error texts.
    struct Opened {
        UniqueFd fd;
        QString shown;
    };
    struct Slot {
        UniqueFd folder; // the folder that holds the entry (an O_PATH descriptor)
        QByteArray name; // the entry's name in it
        QString shown;
    };

    // Opens the file or folder the path leads to, links inside followed, with the open(2)
    // `flags` (O_CLOEXEC is added; with O_PATH a final link is followed too). Nothing when the
    // path leads outside; a failure of the system throws the "File" error "cannot open" + shown.
    static std::optional<Opened> open(const QString &installDir, const QString &path, int flags,
                                      bool emptyIsRoot = false);

    // The folder that holds the entry the path names, and its name there; the entry itself is
    // not followed (a write replaces a final link). With `makeFolders` the missing folders on
    // the way are created, the install directory too ("cannot create the folder" + its path on
    // failure). The install directory itself has no slot ("cannot replace", EISDIR).
    static std::optional<Slot> slot(const QString &installDir, const QString &path, bool makeFolders);

    // The install directory in the form resolve() uses (for stripping it from paths).
    static QString cleanRoot(const QString &installDir);

    // A tool's answer for a refused path.
    static QString outsideAnswer() { return QStringLiteral("Error: Path outside project"); }

    // Whether open() and slot() try openat2 first (on by default; off, they walk every path as
    // on a kernel without it).
    static void setKernelBeneath(bool on);
};

} // namespace zd
