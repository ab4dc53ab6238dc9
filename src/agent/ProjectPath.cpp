#include "agent/ProjectPath.h"

#include <QDir>
#include <QFile>

#include <cstdlib>
#include <sys/stat.h>

namespace zd {

namespace {

bool inside(const QString &path, const QString &root)
{
    return path == root || path.startsWith(root + QLatin1Char('/'));
}

QString parentOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash <= 0)
        return slash == 0 ? QStringLiteral("/") : QStringLiteral(".");
    return path.left(slash);
}

std::optional<QString> realPath(const QString &path)
{
    char *resolved = ::realpath(QFile::encodeName(path).constData(), nullptr);
    if (!resolved)
        return std::nullopt;
    QString out = QFile::decodeName(resolved);
    std::free(resolved);
    return out;
}

// The path with every link resolved in the part that exists (its deepest existing ancestor);
// the components below it, which do not exist yet, are appended as they are.
QString resolveExisting(const QString &cleanPath)
{
    QString existing = cleanPath;
    QString rest;
    for (;;) {
        if (const std::optional<QString> real = realPath(existing))
            return rest.isEmpty() ? *real : QDir::cleanPath(*real + QLatin1Char('/') + rest);
        const QString parent = parentOf(existing);
        if (parent == existing)
            return cleanPath;
        const QString name = existing.mid(parent == QLatin1String("/") ? 1 : parent.size() + 1);
        rest = rest.isEmpty() ? name : name + QLatin1Char('/') + rest;
        existing = parent;
    }
}

bool isLink(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool isFolder(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

QString ProjectPath::cleanRoot(const QString &installDir)
{
    return installDir.isEmpty() ? QString() : QDir::cleanPath(installDir);
}

std::optional<QString> ProjectPath::resolve(const QString &installDir, const QString &path, Use use, bool emptyIsRoot)
{
    const QChar nul(u'\0');
    const QString root = cleanRoot(installDir);
    if (root.isEmpty() || root == QLatin1String("/") || root.contains(nul) || path.contains(nul))
        return std::nullopt;

    const QString target = (emptyIsRoot && path.isEmpty()) ? root : QDir::cleanPath(root + QLatin1Char('/') + path);
    if (!inside(target, root))
        return std::nullopt;

    const QString realRoot = resolveExisting(root);
    if (realRoot == QLatin1String("/"))
        return std::nullopt;
    QString realTarget;
    if (use == Use::Write && target != root) {
        // The target lies below the root, which is never "/", so it has a parent and a name.
        const QString realParent = resolveExisting(parentOf(target));
        realTarget = realParent + QLatin1Char('/') + target.mid(target.lastIndexOf(QLatin1Char('/')) + 1);
    } else {
        realTarget = resolveExisting(target);
    }
    if (inside(realTarget, realRoot))
        return target;

    // A project folder that is itself a link keeps its own target usable: a folder that neither
    // holds the install directory (a link to the home folder or "/" opens nothing more).
    if (target == root)
        return std::nullopt;
    const QString project = root + QLatin1Char('/') + target.mid(root.size() + 1).section(QLatin1Char('/'), 0, 0);
    if (!isLink(project))
        return std::nullopt;
    const std::optional<QString> realProject = realPath(project);
    if (!realProject || !isFolder(*realProject) || inside(realRoot, *realProject) || !inside(realTarget, *realProject))
        return std::nullopt;
    return target;
}

} // namespace zd
