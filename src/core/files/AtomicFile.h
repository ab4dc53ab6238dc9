#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <chrono>
#include <optional>

namespace zd {

// Whether a writer first clears its folder of what killed writers left there (see below). Only
// the program's own folders are swept: the data folder and the folders below it (the update
// work folder among them), the output folder in Downloads, the program's dot folders in the
// home folder. Never a folder the user or the model writes in (a project folder of the file
// tools, the home folder itself): a file there that looks like a temporary may be anybody's.
enum class TemporarySweep { Off, OwnFolder };

// Writes a whole file so that readers see either the old or the new content, never a part:
// the bytes go to a temporary file in the same folder, created with `mode` from its first
// moment (so a secret is never readable by others, not even briefly), flushed to disk, then
// renamed over `path`. The folder must exist. Throws zd::Error (domain "File") on failure and
// leaves any earlier file at `path` untouched.
//
// The temporary file is named ".<file name>.zdtmp.<suffix>", the suffix six random letters and
// digits with at least one digit, one capital and one small letter (so that no word a person
// gives a file, such as "backup", is taken for one). The writer holds an advisory lock (flock)
// on it until it is renamed or removed. A writer that was killed leaves it behind: with
// TemporarySweep::OwnFolder, before it writes, the writer removes the temporaries of that exact
// form in its folder, whatever their target, that have not been written to for
// kStaleTemporaryAge and whose lock nobody holds. A younger one, a locked one (a writer still
// at work, however long ago it last wrote) and every other file stay.
void writeFileAtomically(const QString &path, const QByteArray &bytes, unsigned mode = 0644,
                         TemporarySweep sweep = TemporarySweep::Off);

// The same in the folder open at `folderFd` (a descriptor of any kind, O_PATH will do), under
// `name`: the temporary file is created there and renamed over `name` through the descriptor,
// so the file lands in that very folder whatever its path has become meanwhile. `shownPath`
// names the file in errors. The folder is never swept: this is the form for folders the
// program does not own (the file tools' project folders).
void writeFileAtomicallyAt(int folderFd, const QByteArray &name, const QString &shownPath, const QByteArray &bytes,
                           unsigned mode = 0644);

inline constexpr std::chrono::seconds kStaleTemporaryAge{3600};

// Throws zd::Error (domain "File", code `err`): what + " " + path + ": " + the system's text.
[[noreturn]] void throwFileError(const QString &what, const QString &path, int err);

// Writes all of `bytes` to the descriptor, again after an interruption. False, with errno
// set, when a write fails.
bool writeAll(int fd, QByteArrayView bytes);

// Reads a whole regular file; throws the "File" error of throwFileError when it cannot be
// opened or read.
QByteArray readWholeFile(const QString &path);

// The same for a file already open for reading at `fd` (which stays open); `shownPath` names it
// in errors. With `maxBytes` (0 or more) it reads no more than maxBytes + 1 bytes, so a caller
// that takes files up to a size tells a longer one (one that grew while it was read included)
// from the length of what it got, without reading it all.
QByteArray readWholeFile(int fd, const QString &shownPath, qint64 maxBytes = -1);

// Reads a whole regular file of at most `maxBytes` bytes, for files that only this program
// writes: never through a final link, never waiting (a FIFO without a writer would block the
// open), never a device (/dev/zero never ends). Throws zd::Error of domain "File": the code of
// throwFileError when it cannot be opened (ENOENT when missing) or read; ELOOP for a link,
// EINVAL for anything but a regular file, EFBIG for a file above the bound (also one that
// grows past it while it is read), each with a text that says so.
QByteArray readRegularFile(const QString &path, qint64 maxBytes);

// Renames a file that cannot be used (damaged, undecodable) out of the way, so that the next
// write cannot destroy what it held: `path` + "." + `word` + "-" + the UTC time
// (yyyyMMddTHHmmssZ), with "-2", "-3", ... when that name is taken; the kept file becomes 0600
// (a link is renamed itself and nothing it names is changed).
// Returns the new path, or nothing when the file stays where it is.
std::optional<QString> setFileAside(const QString &path, const QString &word);

// The streaming form of writeFileAtomically for files built piece by piece: the constructor
// creates the temporary file beside `path` (throwing when it cannot), write() appends,
// commit() flushes and renames it over `path`. Destroyed without a successful commit(), it
// removes the temporary file and leaves `path` as it was. Errors are zd::Error of domain "File".
// The folder is opened once, by the constructor: the file is committed into that folder.
// `sweep` as for writeFileAtomically.
class AtomicFileWriter {
public:
    explicit AtomicFileWriter(const QString &path, unsigned mode = 0644, TemporarySweep sweep = TemporarySweep::Off);
    // In the folder open at `folderFd` (duplicated; the caller keeps its own), as
    // writeFileAtomicallyAt.
    AtomicFileWriter(int folderFd, const QByteArray &name, const QString &shownPath, unsigned mode = 0644);
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter &) = delete;
    AtomicFileWriter &operator=(const AtomicFileWriter &) = delete;

    void write(QByteArrayView bytes);
    // Overwrites bytes already written at `offset` (a header whose fields are known only after
    // the data behind it); the end of the file stays where it was.
    void writeAt(qint64 offset, QByteArrayView bytes);
    // Bytes written so far.
    qint64 position() const { return position_; }
    void commit();

private:
    void start(unsigned mode, TemporarySweep sweep);
    [[noreturn]] void abandon(const QString &what, int err);

    QString path_;
    int folderFd_ = -1;
    QByteArray name_;
    QByteArray tempName_;
    int fd_ = -1;
    qint64 position_ = 0;
};

} // namespace zd
