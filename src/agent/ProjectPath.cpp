#include "agent/ProjectPath.h"

#include "core/files/AtomicFile.h"

#include <QDir>
#include <QFile>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <deque>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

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

// ---- Opening below a descriptor

std::atomic<bool> g_kernelBeneath{true};

// Links followed (or looks again at a name that changed under the walk) before it gives up.
constexpr int kMaxLinks = 40;

// The target as text, checked as text: the install directory and the components below it.
struct Target {
    QString root;
    QString shown;
    QList<QByteArray> parts; // none empty, "." or ".."
};

std::optional<Target> lexicalTarget(const QString &installDir, const QString &path, bool emptyIsRoot)
{
    const QChar nul(u'\0');
    Target t;
    t.root = ProjectPath::cleanRoot(installDir);
    if (t.root.isEmpty() || t.root == QLatin1String("/") || t.root.contains(nul) || path.contains(nul))
        return std::nullopt;
    t.shown = (emptyIsRoot && path.isEmpty()) ? t.root : QDir::cleanPath(t.root + QLatin1Char('/') + path);
    if (!inside(t.shown, t.root))
        return std::nullopt;
    if (t.shown != t.root)
        t.parts = QFile::encodeName(t.shown.mid(t.root.size() + 1)).split('/');
    return t;
}

QByteArray joined(const QList<QByteArray> &parts, qsizetype count)
{
    QByteArray out;
    for (qsizetype i = 0; i < count; ++i) {
        if (i > 0)
            out += '/';
        out += parts[i];
    }
    return out;
}

// The components of a path as written, without empty ones and ".".
QList<QByteArray> components(const QByteArray &path)
{
    QList<QByteArray> out;
    for (const QByteArray &part : path.split('/'))
        if (!part.isEmpty() && part != ".")
            out.append(part);
    return out;
}

bool startsWith(const QList<QByteArray> &path, const QList<QByteArray> &prefix)
{
    if (prefix.size() > path.size())
        return false;
    for (qsizetype i = 0; i < prefix.size(); ++i)
        if (path[i] != prefix[i])
            return false;
    return true;
}

// Where an open folder is now, as the kernel names it; nothing without /proc.
std::optional<QByteArray> descriptorPath(int fd)
{
    QByteArray buffer(PATH_MAX + 1, Qt::Uninitialized);
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
    const ssize_t n = ::readlink(link.constData(), buffer.data(), size_t(buffer.size()));
    if (n <= 0 || n >= buffer.size() || buffer[0] != '/')
        return std::nullopt;
    buffer.truncate(n);
    return buffer;
}

bool isSystemRoot(int fd)
{
    struct stat folder {};
    struct stat root {};
    return ::fstat(fd, &folder) == 0 && ::stat("/", &root) == 0 && folder.st_dev == root.st_dev &&
           folder.st_ino == root.st_ino;
}

UniqueFd duplicate(int fd, const QString &shown)
{
    UniqueFd copy(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    if (!copy)
        throwFileError(QStringLiteral("cannot open"), shown, errno);
    return copy;
}

// The whole relative path opened by the kernel in one call, never above `folder` and through
// no link at all; -1 (errno set) whatever stands in the way, ENOSYS on a kernel without it.
int openBeneath(int folder, const QByteArray &relative, int flags)
{
    if (!g_kernelBeneath.load(std::memory_order_relaxed)) {
        errno = ENOSYS;
        return -1;
    }
    open_how how{};
    how.flags = quint64(flags | O_CLOEXEC);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    const long fd = ::syscall(SYS_openat2, folder, relative.constData(), &how, sizeof how);
    if (fd < 0 && errno == ENOSYS)
        g_kernelBeneath.store(false, std::memory_order_relaxed);
    return int(fd);
}

// Creates the missing folders of `folder` (the install directory) from "/" down; the system's
// description of a failure.
void makeFolders(const QString &folder)
{
    const QByteArray bytes = QFile::encodeName(folder) + '/';
    for (qsizetype slash = bytes.indexOf('/', 1); slash > 0; slash = bytes.indexOf('/', slash + 1)) {
        const QByteArray prefix = bytes.left(slash);
        if (::mkdir(prefix.constData(), 0755) != 0 && errno != EEXIST)
            throwFileError(QStringLiteral("cannot create the folder"), QFile::decodeName(prefix), errno);
    }
}

// One walk of a target's components below the install directory's descriptor, each looked up
// in the folder reached so far and opened without following a link; links are read and their
// targets walked on (see ProjectPath.h).
class Walk {
public:
    enum class Goal {
        Open,       // open the entry, a final link followed
        Slot,       // reach the folder that holds the entry
        MakeFolders // the same, creating the missing folders of the path itself
    };

    Walk(const Target &target, int rootFd, Goal goal, int flags = 0)
        : target_(target), rootFd_(rootFd), goal_(goal), flags_(flags)
    {
    }

    // False when the path leads outside; the "File" errors of the system otherwise.
    bool run()
    {
        stack_.push_back(duplicate(rootFd_, target_.shown));
        for (qsizetype i = 0; i < target_.parts.size(); ++i)
            queue_.push_back({target_.parts[i], i, false});
        while (!queue_.empty()) {
            const Item item = queue_.front();
            queue_.pop_front();
            const bool last = queue_.empty();
            if (item.name == "..") {
                if (stack_.size() > 1)
                    stack_.pop_back();
                else if (!leaveAnchor(item))
                    return false;
                continue;
            }
            const int folder = stack_.back().get();
            if (last && goal_ != Goal::Open) {
                folder_ = std::move(stack_.back());
                name_ = item.name;
                return true;
            }
            UniqueFd probe;
            int finalError = 0;
            if (last) {
                UniqueFd fd(::openat(folder, item.name.constData(), flags_ | O_NOFOLLOW | O_CLOEXEC));
                if (fd && !((flags_ & O_PATH) && isLink(fd.get()))) {
                    opened_ = std::move(fd);
                    return true;
                }
                // O_NOFOLLOW refuses a final link with ELOOP, or with ENOTDIR when a folder is
                // wanted; with O_PATH it gives the link itself.
                if (!fd && errno != ELOOP && errno != ENOTDIR)
                    fail(item, errno);
                finalError = fd ? 0 : errno;
                probe = std::move(fd);
            }
            if (!probe)
                probe = UniqueFd(::openat(folder, item.name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
            if (!probe) {
                const int err = errno;
                if (err == ENOENT && goal_ == Goal::MakeFolders && !item.fromLink) {
                    if (::mkdirat(folder, item.name.constData(), 0755) != 0 && errno != EEXIST)
                        fail(item, errno);
                    again(item);
                    continue;
                }
                fail(item, err);
            }
            struct stat st {};
            if (::fstat(probe.get(), &st) != 0)
                fail(item, errno);
            if (S_ISLNK(st.st_mode)) {
                if (!follow(item, probe.get()))
                    return false;
                continue;
            }
            if (last) {
                if (finalError == ENOTDIR && !S_ISDIR(st.st_mode))
                    fail(item, ENOTDIR);
                // A link stood there a moment ago and is gone: look again.
                again(item);
                continue;
            }
            if (!S_ISDIR(st.st_mode))
                failNotFolder(item);
            stack_.push_back(std::move(probe));
        }
        // A final link that led to a folder through "." or ".." (or to an anchor itself) ends
        // the walk in that folder.
        if (goal_ != Goal::Open)
            throwFileError(QStringLiteral("cannot replace"), target_.shown, EISDIR);
        opened_ = UniqueFd(::openat(stack_.back().get(), ".", flags_ | O_CLOEXEC));
        if (!opened_)
            fail({}, errno);
        return true;
    }

    UniqueFd opened_;
    UniqueFd folder_;
    QByteArray name_;

private:
    struct Item {
        QByteArray name;
        qsizetype part = 0; // the component of the target it stands for or came from
        bool fromLink = false;
    };
    enum class Anchor { Root, Project };

    static bool isLink(int fd)
    {
        struct stat st {};
        return ::fstat(fd, &st) == 0 && S_ISLNK(st.st_mode);
    }

    [[noreturn]] void fail(const Item &item, int err) const
    {
        if (goal_ == Goal::MakeFolders)
            throwFileError(QStringLiteral("cannot create the folder"), folderText(item.part + 1), err);
        throwFileError(QStringLiteral("cannot open"), target_.shown, err);
    }

    // A file where a folder of the path should be.
    [[noreturn]] void failNotFolder(const Item &item) const
    {
        if (goal_ == Goal::MakeFolders && !item.fromLink) {
            // The folder below it is the first that cannot be made; below the last folder
            // it is the file that cannot be written.
            if (item.part + 2 < target_.parts.size())
                throwFileError(QStringLiteral("cannot create the folder"), folderText(item.part + 2), ENOTDIR);
            throwFileError(QStringLiteral("cannot create a temporary file for"), target_.shown, ENOTDIR);
        }
        fail(item, ENOTDIR);
    }

    // The install directory and the first `count` components of the target, as text.
    QString folderText(qsizetype count) const
    {
        return target_.root + QLatin1Char('/') + QFile::decodeName(joined(target_.parts, count));
    }

    void again(const Item &item)
    {
        if (++steps_ > kMaxLinks)
            fail(item, ELOOP);
        queue_.push_front(item);
    }

    void walkNext(const QList<QByteArray> &parts, const Item &from)
    {
        for (auto it = parts.crbegin(); it != parts.crend(); ++it)
            queue_.push_front({*it, from.part, true});
    }

    void restartAt(Anchor anchor)
    {
        anchor_ = anchor;
        stack_.clear();
        stack_.push_back(duplicate(anchor == Anchor::Root ? rootFd_ : projectFd_.get(), target_.shown));
    }

    const QList<QByteArray> &rootReal()
    {
        if (!rootReal_) {
            std::optional<QByteArray> real = descriptorPath(rootFd_);
            if (!real)
                real = QFile::encodeName(realPath(target_.root).value_or(QString()));
            rootReal_ = components(*real);
        }
        return *rootReal_;
    }

    // Follows the link open at `linkFd` from the folder that holds it.
    bool follow(const Item &item, int linkFd)
    {
        if (++steps_ > kMaxLinks)
            fail(item, ELOOP);
        if (anchor_ == Anchor::Root && stack_.size() == 1 && item.part == 0 && !item.fromLink)
            firstIsLink_ = true;
        QByteArray target(PATH_MAX + 1, Qt::Uninitialized);
        const ssize_t n = ::readlinkat(linkFd, "", target.data(), size_t(target.size()));
        if (n < 0)
            fail(item, errno);
        if (n >= target.size())
            fail(item, ENAMETOOLONG);
        target.truncate(n);
        const QList<QByteArray> parts = components(target);
        if (!target.startsWith('/')) {
            walkNext(parts, item);
            return true;
        }
        // An absolute target is taken as written: below the project folder or the install
        // directory (as resolved, or as the setting names it), walked on from its descriptor.
        if (anchor_ == Anchor::Project && startsWith(parts, projectReal_)) {
            restartAt(Anchor::Project);
            walkNext(parts.mid(projectReal_.size()), item);
            return true;
        }
        const QList<QByteArray> asSet = target_.root.startsWith(QLatin1Char('/'))
                                            ? components(QFile::encodeName(target_.root))
                                            : QList<QByteArray>();
        for (const QList<QByteArray> &root : {rootReal(), asSet}) {
            if (!root.isEmpty() && startsWith(parts, root)) {
                restartAt(Anchor::Root);
                walkNext(parts.mid(root.size()), item);
                return true;
            }
        }
        return leaveAnchor(item);
    }

    // The walk would leave the folder it is anchored in. Only a project folder that is a link
    // (the first component) may lead out: to its folder, opened as the link names it, unless
    // that holds the install directory.
    bool leaveAnchor(const Item &item)
    {
        if (anchor_ != Anchor::Root || !firstIsLink_ || item.part != 0)
            return false;
        UniqueFd project(::openat(rootFd_, target_.parts[0].constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!project)
            return false;
        std::optional<QByteArray> real = descriptorPath(project.get());
        if (!real) {
            const std::optional<QString> resolved =
                realPath(target_.root + QLatin1Char('/') + QFile::decodeName(target_.parts[0]));
            if (!resolved)
                return false;
            real = QFile::encodeName(*resolved);
        }
        const QList<QByteArray> projectReal = components(*real);
        if (rootReal().isEmpty() || startsWith(rootReal(), projectReal))
            return false;
        projectFd_ = std::move(project);
        projectReal_ = projectReal;
        restartAt(Anchor::Project);
        while (!queue_.empty() && queue_.front().part == 0)
            queue_.pop_front();
        return true;
    }

    const Target &target_;
    const int rootFd_;
    const Goal goal_;
    const int flags_;
    std::deque<Item> queue_;
    std::vector<UniqueFd> stack_;
    Anchor anchor_ = Anchor::Root;
    bool firstIsLink_ = false;
    int steps_ = 0;
    UniqueFd projectFd_;
    QList<QByteArray> projectReal_;
    std::optional<QList<QByteArray>> rootReal_;
};

// The install directory's descriptor; nothing when it is "/" itself.
std::optional<UniqueFd> openRoot(const Target &target, bool create)
{
    UniqueFd root(::open(QFile::encodeName(target.root).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!root && errno == ENOENT && create) {
        makeFolders(target.root);
        root = UniqueFd(::open(QFile::encodeName(target.root).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    }
    if (!root)
        throwFileError(QStringLiteral("cannot open"), target.shown, errno);
    if (isSystemRoot(root.get()))
        return std::nullopt;
    return root;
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

namespace zd {

std::optional<ProjectPath::Opened> ProjectPath::open(const QString &installDir, const QString &path, int flags,
                                                     bool emptyIsRoot)
{
    const std::optional<Target> target = lexicalTarget(installDir, path, emptyIsRoot);
    if (!target)
        return std::nullopt;
    const std::optional<UniqueFd> root = openRoot(*target, false);
    if (!root)
        return std::nullopt;
    if (target->parts.isEmpty()) {
        UniqueFd fd(::openat(root->get(), ".", flags | O_CLOEXEC));
        if (!fd)
            throwFileError(QStringLiteral("cannot open"), target->shown, errno);
        return Opened{std::move(fd), target->shown};
    }
    if (UniqueFd fd(openBeneath(root->get(), joined(target->parts, target->parts.size()), flags)); fd)
        return Opened{std::move(fd), target->shown};
    Walk walk(*target, root->get(), Walk::Goal::Open, flags);
    if (!walk.run())
        return std::nullopt;
    return Opened{std::move(walk.opened_), target->shown};
}

std::optional<ProjectPath::Slot> ProjectPath::slot(const QString &installDir, const QString &path, bool makeFolders)
{
    const std::optional<Target> target = lexicalTarget(installDir, path, false);
    if (!target)
        return std::nullopt;
    std::optional<UniqueFd> root = openRoot(*target, makeFolders);
    if (!root)
        return std::nullopt;
    const qsizetype count = target->parts.size();
    if (count == 0)
        throwFileError(QStringLiteral("cannot replace"), target->shown, EISDIR);
    if (count == 1)
        return Slot{std::move(*root), target->parts[0], target->shown};
    if (UniqueFd fd(openBeneath(root->get(), joined(target->parts, count - 1), O_PATH | O_DIRECTORY)); fd)
        return Slot{std::move(fd), target->parts.last(), target->shown};
    Walk walk(*target, root->get(), makeFolders ? Walk::Goal::MakeFolders : Walk::Goal::Slot);
    if (!walk.run())
        return std::nullopt;
    return Slot{std::move(walk.folder_), std::move(walk.name_), target->shown};
}

void ProjectPath::setKernelBeneath(bool on)
{
    g_kernelBeneath.store(on, std::memory_order_relaxed);
}

} // namespace zd
