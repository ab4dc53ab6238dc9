#pragma once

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
//   - on the disk, with links resolved up to the deepest part that exists. A project folder
//     (the first component) may be a link to a folder elsewhere, as for the task runner; that
//     folder is then inside too, unless it holds the install directory (a link to the home
//     folder opens nothing more). Any other link that leads out is refused.
// An empty install directory, "/" itself, or a directory that resolves to "/" accepts nothing
// (every absolute path would pass), and neither does a path holding a NUL.
//
// `Use::Write` does not follow a final link (a write replaces the link), `Use::Read` does.
// The answer is the path to open: the resolved text form, so a ".." after a link can never
// lead elsewhere than the check saw. Nothing when the path is refused.
class ProjectPath {
public:
    enum class Use { Read, Write };

    ProjectPath() = delete;

    static std::optional<QString> resolve(const QString &installDir, const QString &path, Use use,
                                          bool emptyIsRoot = false);

    // The install directory in the form resolve() uses (for stripping it from paths).
    static QString cleanRoot(const QString &installDir);

    // A tool's answer for a refused path.
    static QString outsideAnswer() { return QStringLiteral("Error: Path outside project"); }
};

} // namespace zd
