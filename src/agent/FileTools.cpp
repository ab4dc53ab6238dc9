#include "agent/FileTools.h"

#include "agent/ProjectPath.h"
#include "core/Error.h"
#include "core/files/AtomicFile.h"
#include "core/text/Text.h"

#include <QFile>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace zd {

namespace {

// How the file tools open what they read: never waiting (a FIFO without a writer would block
// the open itself) and never taking a terminal as the controlling one.
constexpr int kReadFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY;

QString systemText(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

QString errorText(const std::exception &e)
{
    return QStringLiteral("Error: ") + userText(e);
}

// Checks that bytes fed piece by piece are UTF-8 from start to end (no overlong form, no
// encoded surrogate, nothing above U+10FFFF), without decoding them.
class Utf8Validator {
public:
    bool feed(const unsigned char *p, size_t n)
    {
        size_t i = 0;
        while (i < n) {
            if (pending_ == 0) {
                // Runs of ASCII go eight bytes at a time.
                while (i + 8 <= n) {
                    quint64 word;
                    std::memcpy(&word, p + i, 8);
                    if (word & 0x8080808080808080ULL)
                        break;
                    i += 8;
                }
                if (i >= n)
                    break;
                // A whole character within the piece is checked at once; the state below
                // carries one that a piece cuts.
                if (i + 4 <= n) {
                    const int length = wholeCharacter(p + i);
                    if (length < 0)
                        return valid_ = false;
                    i += size_t(length);
                    continue;
                }
                const unsigned char b = p[i++];
                if (b < 0x80)
                    continue;
                lo_ = 0x80;
                hi_ = 0xBF;
                if (b >= 0xC2 && b <= 0xDF)
                    pending_ = 1;
                else if (b == 0xE0)
                    pending_ = 2, lo_ = 0xA0;
                else if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF)
                    pending_ = 2;
                else if (b == 0xED)
                    pending_ = 2, hi_ = 0x9F;
                else if (b == 0xF0)
                    pending_ = 3, lo_ = 0x90;
                else if (b >= 0xF1 && b <= 0xF3)
                    pending_ = 3;
                else if (b == 0xF4)
                    pending_ = 3, hi_ = 0x8F;
                else
                    return valid_ = false;
            } else {
                const unsigned char b = p[i++];
                if (b < lo_ || b > hi_)
                    return valid_ = false;
                lo_ = 0x80;
                hi_ = 0xBF;
                --pending_;
            }
        }
        return valid_;
    }
    // Whether everything fed so far was valid and ended on a whole character.
    bool finish() const { return valid_ && pending_ == 0; }

private:
    static bool continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

    // The length of the valid character at `p` (four bytes readable), or -1 for an invalid one.
    static int wholeCharacter(const unsigned char *p)
    {
        const unsigned char b = p[0];
        if (b < 0x80)
            return 1;
        if (b >= 0xC2 && b <= 0xDF)
            return continuation(p[1]) ? 2 : -1;
        if (b >= 0xE0 && b <= 0xEF) {
            const unsigned char lo = b == 0xE0 ? 0xA0 : 0x80;
            const unsigned char hi = b == 0xED ? 0x9F : 0xBF;
            return p[1] >= lo && p[1] <= hi && continuation(p[2]) ? 3 : -1;
        }
        if (b >= 0xF0 && b <= 0xF4) {
            const unsigned char lo = b == 0xF0 ? 0x90 : 0x80;
            const unsigned char hi = b == 0xF4 ? 0x8F : 0xBF;
            return p[1] >= lo && p[1] <= hi && continuation(p[2]) && continuation(p[3]) ? 4 : -1;
        }
        return -1;
    }

    int pending_ = 0;
    unsigned char lo_ = 0x80, hi_ = 0xBF;
    bool valid_ = true;
};

[[noreturn]] void throwNotUtf8(const QString &path)
{
    throw Error(QStringLiteral("File"), EILSEQ,
                QStringLiteral("cannot read ") + path + QStringLiteral(": the file is not UTF-8 text"));
}

qint64 saturatingAdd(qint64 a, qint64 b)
{
    if (b > 0 && a > std::numeric_limits<qint64>::max() - b)
        return std::numeric_limits<qint64>::max();
    return a + b;
}

[[noreturn]] void throwTooLargeToEdit(const QString &path)
{
    throw Error(QStringLiteral("File"), EFBIG,
                QStringLiteral("cannot edit ") + path + QStringLiteral(": the file is larger than ") +
                    QString::number(file_tools::kEditByteLimit >> 20) +
                    QStringLiteral(" MB, the most edit_file and multi_edit change"));
}

// Whether the file open at `fd` lives in one of the kernel's interface file systems. Their
// files pass for regular ones but report no size and may never end (/proc/self/pagemap spans
// the whole address space) or wait for events (tracing pipes); /sys holds debugfs and tracefs.
bool isKernelInterface(int fd)
{
    struct statfs fs {};
    if (::fstatfs(fd, &fs) != 0)
        return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
        return true;
    default:
        return false;
    }
}

// Checks that the file open at `fd` is a regular file, for a tool about to read it: a FIFO
// would never answer, a device such as /dev/zero never ends, and neither do some files of the
// kernel's interface. A folder keeps the system's
// own word for it. The file was opened without blocking (so that a FIFO could be opened at
// all); that is cleared again for the read. Gives the file's status.
struct stat requireRegularFile(int fd, const QString &shownPath)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        throwFileError(QStringLiteral("cannot read"), shownPath, errno);
    if (S_ISDIR(st.st_mode))
        throwFileError(QStringLiteral("cannot read"), shownPath, EISDIR);
    if (!S_ISREG(st.st_mode))
        throw Error(QStringLiteral("File"), EINVAL,
                    QStringLiteral("cannot read ") + shownPath + QStringLiteral(": not a regular file"));
    if (isKernelInterface(fd))
        throw Error(QStringLiteral("File"), EINVAL,
                    QStringLiteral("cannot read ") + shownPath +
                        QStringLiteral(": a file of the kernel's interface (/proc, /sys), not a regular file"));
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        throwFileError(QStringLiteral("cannot read"), shownPath, errno);
    return st;
}

// Opens the regular file a tool's path leads to for reading (see requireRegularFile); nothing
// when the path leads outside.
std::optional<ProjectPath::Opened> openRegularFile(const QString &installDir, const QString &path)
{
    std::optional<ProjectPath::Opened> file = ProjectPath::open(installDir, path, kReadFlags);
    if (file)
        requireRegularFile(file->fd.get(), file->shown);
    return file;
}

// The file open at `fd` (a regular file of at most kEditByteLimit bytes) as text: valid UTF-8
// from start to end, a leading byte-order mark kept as a character (so that a file written back
// keeps it). A file that grew past the limit while it was read is refused as the check before.
QString readTextFile(int fd, const QString &shownPath)
{
    const QByteArray bytes = readWholeFile(fd, shownPath, file_tools::kEditByteLimit);
    if (bytes.size() > file_tools::kEditByteLimit)
        throwTooLargeToEdit(shownPath);
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        throwNotUtf8(shownPath);
    return text;
}

// The mode a file written over the one open at `fd` keeps: its own when it is a regular file.
unsigned modeToKeep(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        return st.st_mode & 07777;
    return 0644;
}

// The mode a file written at the slot keeps: that of the file there, or of the file a link
// there leads to inside the install directory.
unsigned modeToKeep(const ProjectPath::Slot &slot, const QString &installDir, const QString &path)
{
    struct stat st {};
    if (::fstatat(slot.folder.get(), slot.name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return 0644;
    if (S_ISREG(st.st_mode))
        return st.st_mode & 07777;
    if (!S_ISLNK(st.st_mode))
        return 0644;
    try {
        if (const std::optional<ProjectPath::Opened> target = ProjectPath::open(installDir, path, O_PATH))
            return modeToKeep(target->fd.get());
    } catch (const Error &) {
    }
    return 0644;
}

// Writes the text atomically into the slot's folder; a final link is replaced by the file,
// never followed.
void writeTextFile(const ProjectPath::Slot &slot, const QString &text, unsigned mode)
{
    writeFileAtomicallyAt(slot.folder.get(), slot.name, slot.shown, text.toUtf8(), mode);
}

struct EditOutcome {
    enum Kind { Replaced, NotFound, NotUnique, Failed, Outside } kind;
    qsizetype occurrences = 0;
    QString failure; // the system's description
};

// One replacement of a unique `oldText` in the file; an empty `oldText` occurs nowhere. The
// file is read through a final link inside and written in its place, replacing the link.
EditOutcome replaceUnique(const QString &installDir, const QString &path, const QString &oldText,
                          const QString &newText)
{
    QString content;
    unsigned mode = 0644;
    try {
        const std::optional<ProjectPath::Opened> file = ProjectPath::open(installDir, path, kReadFlags);
        if (!file)
            return {EditOutcome::Outside};
        // An edit holds the file several times over (bytes, text, the changed text): a large
        // one is refused from its size, before a byte is read.
        if (requireRegularFile(file->fd.get(), file->shown).st_size > file_tools::kEditByteLimit)
            throwTooLargeToEdit(file->shown);
        content = readTextFile(file->fd.get(), file->shown);
        mode = modeToKeep(file->fd.get());
    } catch (const std::exception &e) {
        return {EditOutcome::Failed, 0, userText(e)};
    }
    qsizetype count = 0;
    qsizetype first = -1;
    if (!oldText.isEmpty()) {
        for (qsizetype at = content.indexOf(oldText); at >= 0; at = content.indexOf(oldText, at + oldText.size())) {
            if (first < 0)
                first = at;
            ++count;
        }
    }
    if (count == 0)
        return {EditOutcome::NotFound};
    if (count > 1)
        return {EditOutcome::NotUnique, count};
    content.replace(first, oldText.size(), newText);
    try {
        const std::optional<ProjectPath::Slot> slot = ProjectPath::slot(installDir, path, false);
        if (!slot)
            return {EditOutcome::Outside};
        writeTextFile(*slot, content, mode);
    } catch (const std::exception &e) {
        return {EditOutcome::Failed, 1, userText(e)};
    }
    return {EditOutcome::Replaced, 1};
}

QString chars(const QString &text)
{
    return QString::number(text::graphemeCount(text));
}

QString readFile(const ToolArgs &args, const ToolCall &call)
{
    const std::optional<QString> path = args.text(QStringLiteral("path"));
    if (!path)
        return QStringLiteral("Error: Missing path");
    const qint64 offset = args.integer(QStringLiteral("offset")).value_or(1);
    const qint64 start = offset > 1 ? offset - 1 : 0;
    const qint64 limit =
        std::max<qint64>(args.integer(QStringLiteral("limit")).value_or(file_tools::kReadLineLimit), 0);
    try {
        const std::optional<ProjectPath::Opened> file = openRegularFile(call.installDir(), *path);
        if (!file)
            return ProjectPath::outsideAnswer();
        return file_tools::numberedLines(file->fd.get(), file->shown, start, limit);
    } catch (const std::exception &e) {
        return errorText(e);
    }
}

QString writeFile(const ToolArgs &args, const ToolCall &call)
{
    const std::optional<QString> path = args.text(QStringLiteral("path"));
    const std::optional<QString> content = args.text(QStringLiteral("content"));
    if (!path || !content)
        return QStringLiteral("Error: Missing params");
    try {
        const std::optional<ProjectPath::Slot> slot = ProjectPath::slot(call.installDir(), *path, true);
        if (!slot)
            return ProjectPath::outsideAnswer();
        writeTextFile(*slot, *content, modeToKeep(*slot, call.installDir(), *path));
    } catch (const std::exception &e) {
        return errorText(e);
    }
    return QStringLiteral("Written: ") + *path + QStringLiteral(" (") + chars(*content) + QStringLiteral(" chars)");
}

QString editFile(const ToolArgs &args, const ToolCall &call)
{
    const std::optional<QString> path = args.text(QStringLiteral("path"));
    const std::optional<QString> oldText = args.text(QStringLiteral("old_text"));
    const std::optional<QString> newText = args.text(QStringLiteral("new_text"));
    if (!path || !oldText || !newText)
        return QStringLiteral("Error: Missing path/old_text/new_text");
    const EditOutcome outcome = replaceUnique(call.installDir(), *path, *oldText, *newText);
    switch (outcome.kind) {
    case EditOutcome::Outside:
        return ProjectPath::outsideAnswer();
    case EditOutcome::Failed:
        return QStringLiteral("Error: ") + outcome.failure;
    case EditOutcome::NotFound:
        return QStringLiteral("Error: old_text not found in file. Use read_file to see current content.");
    case EditOutcome::NotUnique:
        return QStringLiteral("Error: old_text found ") + QString::number(outcome.occurrences) +
               QStringLiteral(" times — must be unique. Provide more surrounding context to make it unique.");
    case EditOutcome::Replaced:
        break;
    }
    return QStringLiteral("Edited: ") + *path + QStringLiteral(" — replaced ") + chars(*oldText) +
           QStringLiteral(" chars with ") + chars(*newText) + QStringLiteral(" chars");
}

QString listFiles(const ToolArgs &args, const ToolCall &call)
{
    const QString path = args.text(QStringLiteral("path")).value_or(QString());
    const auto cannotList = [&](int err) {
        return QStringLiteral("Error: cannot list ") + (path.isEmpty() ? QStringLiteral(".") : path) +
               QStringLiteral(": ") + systemText(err);
    };
    std::optional<ProjectPath::Opened> folder;
    try {
        folder = ProjectPath::open(call.installDir(), path, O_RDONLY | O_DIRECTORY, /*emptyIsRoot=*/true);
    } catch (const Error &e) {
        return cannotList(e.code());
    }
    if (!folder)
        return ProjectPath::outsideAnswer();
    DIR *dir = ::fdopendir(folder->fd.get());
    if (!dir)
        return cannotList(errno);
    folder->fd.release(); // the listing owns it now
    struct Entry {
        QList<uint> key; // code points: the order of the names
        QString line;
    };
    std::vector<Entry> entries;
    while (const dirent *entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        const QString name = QFile::decodeName(entry->d_name);
        // A folder is marked also behind a link, wherever it leads: only its kind is looked at,
        // nothing is opened through it.
        struct stat st {};
        const bool isFolder = ::fstatat(::dirfd(dir), entry->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
        entries.push_back({name.toUcs4(), isFolder ? name + QLatin1Char('/') : name});
    }
    ::closedir(dir);
    std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) { return a.key < b.key; });
    QStringList lines;
    lines.reserve(qsizetype(entries.size()));
    for (const Entry &entry : entries)
        lines.append(entry.line);
    return lines.join(QLatin1Char('\n'));
}

QString multiEdit(const ToolArgs &args, const ToolCall &call)
{
    const std::optional<QList<ToolArgs>> edits = args.objects(QStringLiteral("edits"));
    if (!edits)
        return QStringLiteral("Error: Missing edits array");
    QStringList lines;
    int applied = 0;
    int n = 0;
    for (const ToolArgs &edit : *edits) {
        const QString number = QStringLiteral("Edit ") + QString::number(++n);
        const std::optional<QString> path = edit.text(QStringLiteral("path"));
        const std::optional<QString> oldText = edit.text(QStringLiteral("old_text"));
        const std::optional<QString> newText = edit.text(QStringLiteral("new_text"));
        if (!path || !oldText || !newText) {
            lines.append(number + QStringLiteral(": Error — missing path/old_text/new_text"));
            continue;
        }
        const QString head = number + QStringLiteral(" (") + *path + QStringLiteral("): ");
        const EditOutcome outcome = replaceUnique(call.installDir(), *path, *oldText, *newText);
        switch (outcome.kind) {
        case EditOutcome::Outside:
            lines.append(number + QStringLiteral(": Error — path outside project"));
            break;
        case EditOutcome::Failed:
            lines.append(head + QStringLiteral("Error — ") + outcome.failure);
            break;
        case EditOutcome::NotFound:
            lines.append(head + QStringLiteral("Error — old_text not found. Use read_file to check current content."));
            break;
        case EditOutcome::NotUnique:
            lines.append(head + QStringLiteral("Error — old_text found ") + QString::number(outcome.occurrences) +
                         QStringLiteral(" times, must be unique"));
            break;
        case EditOutcome::Replaced:
            ++applied;
            lines.append(head + QStringLiteral("✓ replaced ") + chars(*oldText) + QStringLiteral(" → ") +
                         chars(*newText) + QStringLiteral(" chars"));
            break;
        }
    }
    return QString::number(applied) + QLatin1Char('/') + QString::number(edits->size()) +
           QStringLiteral(" edits applied:\n") + lines.join(QLatin1Char('\n'));
}

} // namespace

namespace file_tools {

QString numberedLines(const QString &path, qint64 start, qint64 limit)
{
    const UniqueFd fd(::open(QFile::encodeName(path).constData(), kReadFlags | O_CLOEXEC));
    if (!fd)
        throwFileError(QStringLiteral("cannot open"), path, errno);
    requireRegularFile(fd.get(), path);
    return numberedLines(fd.get(), path, start, limit);
}

QString numberedLines(int fd, const QString &path, qint64 start, qint64 limit)
{
    const qint64 end = saturatingAdd(start, limit);

    // The numbered lines are gathered as bytes (numbers, tabs and line feeds are ASCII, and a
    // line feed never falls inside a character); `full` once they hold more characters than
    // the answer can show. Counting is redone only each time the bytes doubled.
    QByteArray body;
    bool full = false;
    qsizetype nextCount = kReadCharLimit;
    auto checkFull = [&] {
        if (full || body.size() <= nextCount)
            return;
        const QByteArray whole = body.left(text::utf8BoundaryPrefix(body));
        full = text::graphemeCount(QString::fromUtf8(whole)) > kReadCharLimit;
        nextCount = body.size() * 2;
    };

    Utf8Validator validator;
    qint64 line = 0; // 0-based number of the line the next byte belongs to
    bool lineOpen = false;
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throwFileError(QStringLiteral("cannot read"), path, errno);
        }
        if (n == 0)
            break;
        const char *p = buffer.data();
        const char *const stop = p + n;
        validator.feed(reinterpret_cast<const unsigned char *>(p), size_t(n));
        while (p < stop) {
            const char *feed = static_cast<const char *>(std::memchr(p, '\n', size_t(stop - p)));
            const char *lineEnd = feed ? feed : stop;
            if (line >= start && line < end && !full) {
                if (!lineOpen) {
                    if (!body.isEmpty())
                        body.append('\n');
                    body.append(QByteArray::number(line + 1)).append('\t');
                    lineOpen = true;
                }
                body.append(p, lineEnd - p);
                checkFull();
            }
            if (!feed)
                break;
            ++line;
            lineOpen = false;
            p = feed + 1;
            // Past the wanted lines only the line feeds are counted.
            if (line >= end || full) {
                line += std::count(p, stop, '\n');
                break;
            }
        }
    }
    if (!validator.finish())
        throwNotUtf8(path);

    // An empty file is one empty line, and a final line feed starts a last, empty line: such a
    // line had no byte to open it above.
    const qint64 total = line + 1;
    if (!full && !lineOpen && line >= start && line < end) {
        if (!body.isEmpty())
            body.append('\n');
        body.append(QByteArray::number(line + 1)).append('\t');
    }
    QString out = QString::fromUtf8(body);
    if (!full && end < total)
        out += QStringLiteral("\n... (") + QString::number(total - end) + QStringLiteral(" more lines, total ") +
               QString::number(total) + QLatin1Char(')');
    if (full || text::graphemeCount(out) > kReadCharLimit)
        out = text::graphemePrefix(out, kReadCharLimit) + QStringLiteral("\n... (truncated)");
    return out;
}

} // namespace file_tools

void addFileTools(ToolTable &table)
{
    table.add(QStringLiteral("read_file"), readFile);
    table.add(QStringLiteral("write_file"), writeFile);
    table.add(QStringLiteral("edit_file"), editFile);
    table.add(QStringLiteral("list_files"), listFiles);
    table.add(QStringLiteral("multi_edit"), multiEdit);
}

} // namespace zd
