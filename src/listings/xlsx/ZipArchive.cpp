#include "listings/xlsx/ZipArchive.h"

#include "core/Paths.h"
#include "core/files/AtomicFile.h"
#include "core/files/MappedFile.h"
#include "core/files/UniqueFd.h"
#include "core/text/Text.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <ctime>
#include <optional>
#include <utility>
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace zd {

// ---- errors ----

ZipArchive::ArchiveError::ArchiveError(Case c, QString description, QList<CaseValue> values)
    : Error(QStringLiteral("ZipArchive.ArchiveError"), c, std::move(description)), values_(std::move(values))
{
}

ZipArchive::ArchiveError ZipArchive::ArchiveError::readFailed(const QString &text)
{
    return ArchiveError(ReadFailed, QStringLiteral("zip read failed: ") + text, {{QString(), text, true}});
}

ZipArchive::ArchiveError ZipArchive::ArchiveError::writeFailed(const QString &text)
{
    return ArchiveError(WriteFailed, QStringLiteral("zip write failed: ") + text, {{QString(), text, true}});
}

ZipArchive::ArchiveError ZipArchive::ArchiveError::invalidArchive(const QString &text)
{
    return ArchiveError(InvalidArchive, QStringLiteral("invalid zip archive: ") + text, {{QString(), text, true}});
}

ZipArchive::ArchiveError ZipArchive::ArchiveError::unsupportedMethod(quint16 method, const QString &filename)
{
    return ArchiveError(UnsupportedMethod,
                        QStringLiteral("unsupported compression method ") + QString::number(method) +
                            QStringLiteral(" in ") + filename +
                            QStringLiteral(" (only 0=stored and 8=deflate are supported)"),
                        {{QString(), QString::number(method), false}, {QString(), filename, true}});
}

ZipArchive::ArchiveError ZipArchive::ArchiveError::crcMismatch(const QString &filename, quint32 expected, quint32 got)
{
    return ArchiveError(CrcMismatch,
                        QStringLiteral("CRC32 mismatch in ") + filename + QStringLiteral(": expected ") +
                            QString::number(expected, 16) + QStringLiteral(", got ") + QString::number(got, 16),
                        {{QStringLiteral("filename"), filename, true},
                         {QStringLiteral("expected"), QString::number(expected), false},
                         {QStringLiteral("got"), QString::number(got), false}});
}

ZipArchive::ArchiveError ZipArchive::ArchiveError::deflateFailed(qint32 status)
{
    return ArchiveError(DeflateFailed, QStringLiteral("zlib deflate failed: ") + QString::number(status),
                        {{QString(), QString::number(status), false}});
}

ZipArchive::ArchiveError ZipArchive::ArchiveError::inflateFailed(qint32 status)
{
    return ArchiveError(InflateFailed, QStringLiteral("zlib inflate failed: ") + QString::number(status),
                        {{QString(), QString::number(status), false}});
}

QString ZipArchive::ArchiveError::describe() const
{
    static const char *const names[] = {"readFailed",  "writeFailed",   "invalidArchive", "unsupportedMethod",
                                        "crcMismatch", "deflateFailed", "inflateFailed"};
    return describeCase(QString::fromLatin1(names[code() - 1]), values_);
}

namespace {

using ArchiveError = ZipArchive::ArchiveError;

constexpr quint32 kLocalSignature = 0x04034B50;
constexpr quint32 kCentralSignature = 0x02014B50;
constexpr quint32 kEndSignature = 0x06054B50;
constexpr qsizetype kLocalHeaderSize = 30;
constexpr qsizetype kCentralHeaderSize = 46;
constexpr qsizetype kEndRecordSize = 22;
constexpr qsizetype kMaxCommentSize = 65535;

// External attributes: the UNIX mode in the upper half. 0644 and 0755 so that every unzip
// tool gives the files and folders it creates the permissions a user expects.
constexpr quint32 kFileAttributes = 0100644u << 16;
constexpr quint32 kFolderAttributes = 0040755u << 16;

quint16 le16(QByteArrayView b, qsizetype at)
{
    return quint16(uchar(b[at]) | uchar(b[at + 1]) << 8);
}

quint32 le32(QByteArrayView b, qsizetype at)
{
    return quint32(uchar(b[at])) | quint32(uchar(b[at + 1])) << 8 | quint32(uchar(b[at + 2])) << 16 |
           quint32(uchar(b[at + 3])) << 24;
}

void put16(QByteArray &out, quint32 v)
{
    out.append(char(v & 0xFF));
    out.append(char((v >> 8) & 0xFF));
}

void put32(QByteArray &out, quint32 v)
{
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

QString decodeName(QByteArrayView bytes)
{
    return text::decodeUtf8(bytes).value_or(QString());
}

// A name that could reach outside the destination: empty, absolute, holding NUL or a
// backslash (a separator for other readers), or with a ".." segment.
bool isUnsafeName(const QString &name)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.contains(QChar(0)) ||
        name.contains(QLatin1Char('\\')))
        return true;
    const auto segments = QStringView(name).split(QLatin1Char('/'));
    return std::any_of(segments.begin(), segments.end(), [](QStringView s) { return s == QLatin1String(".."); });
}

// ---- reading ----

// Below an open folder, opens (creating where missing) the folders named by `segments`, one
// at a time and never through a symbolic link. Returns the innermost folder.
UniqueFd openFolders(const UniqueFd &root, const QList<QByteArray> &segments, const QString &shownPath)
{
    UniqueFd current(::fcntl(root.get(), F_DUPFD_CLOEXEC, 0));
    if (current.get() < 0)
        throwFileError(QStringLiteral("cannot open folder"), shownPath, errno);
    for (const QByteArray &segment : segments) {
        if (segment.isEmpty() || segment == ".")
            continue;
        const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        int fd = ::openat(current.get(), segment.constData(), flags);
        if (fd < 0 && errno == ENOENT) {
            if (::mkdirat(current.get(), segment.constData(), 0755) != 0 && errno != EEXIST)
                throwFileError(QStringLiteral("cannot create folder"), shownPath, errno);
            fd = ::openat(current.get(), segment.constData(), flags);
        }
        if (fd < 0)
            throwFileError(QStringLiteral("cannot open folder"), shownPath, errno);
        current = UniqueFd(fd);
    }
    return current;
}

// Creates the entry's file below the destination and fills it with what `produce` hands to
// its sink. A failure on the way removes the file: nothing of a damaged entry stays.
template <typename Produce>
void writeEntryFile(const UniqueFd &root, const QString &name, const QString &shownPath, Produce &&produce)
{
    QList<QByteArray> segments = name.toUtf8().split('/');
    const QByteArray leaf = segments.takeLast();
    const UniqueFd folder = openFolders(root, segments, shownPath);
    UniqueFd file(
        ::openat(folder.get(), leaf.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (file.get() < 0)
        throwFileError(QStringLiteral("cannot create"), shownPath, errno);
    try {
        produce([&](QByteArrayView bytes) {
            if (!writeAll(file.get(), bytes))
                throwFileError(QStringLiteral("cannot write"), shownPath, errno);
        });
        if (::close(file.release()) != 0)
            throwFileError(QStringLiteral("cannot write"), shownPath, errno);
    } catch (...) {
        ::unlinkat(folder.get(), leaf.constData(), 0);
        throw;
    }
}

// Entries are read, inflated, deflated and written in pieces of this size, so no entry is ever
// held whole.
constexpr qsizetype kChunk = 256 * 1024;

// One raw-deflate state for a whole archive: reset for each entry, never allocated again.
class Deflater {
public:
    Deflater()
    {
        const int status = ::deflateInit2(&stream_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
        if (status != Z_OK)
            throw ArchiveError::deflateFailed(status);
        out_.resize(kChunk);
    }
    ~Deflater() { ::deflateEnd(&stream_); }
    Deflater(const Deflater &) = delete;
    Deflater &operator=(const Deflater &) = delete;

    void begin() { ::deflateReset(&stream_); }
    // Compresses `data`, the stream's last piece when `last`, handing the output to `sink`.
    template <typename Sink> void feed(QByteArrayView data, bool last, Sink &&sink)
    {
        qsizetype offset = 0;
        for (;;) {
            // zlib counts in 32 bits: larger inputs go in turns.
            const uInt inChunk = uInt(std::min<quint64>(quint64(data.size() - offset), UINT_MAX));
            const bool final = last && offset + qsizetype(inChunk) == data.size();
            stream_.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data() + offset));
            stream_.avail_in = inChunk;
            int status;
            do {
                stream_.next_out = reinterpret_cast<Bytef *>(out_.data());
                stream_.avail_out = uInt(out_.size());
                const uInt inBefore = stream_.avail_in;
                status = ::deflate(&stream_, final ? Z_FINISH : Z_NO_FLUSH);
                const qsizetype produced = out_.size() - qsizetype(stream_.avail_out);
                const bool progressed = produced > 0 || stream_.avail_in != inBefore;
                if ((status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) ||
                    (status != Z_STREAM_END && !progressed))
                    throw ArchiveError::deflateFailed(status == Z_OK ? Z_BUF_ERROR : status);
                if (produced > 0)
                    sink(QByteArrayView(out_.constData(), produced));
            } while (stream_.avail_out == 0 || (final && status != Z_STREAM_END));
            offset += qsizetype(inChunk) - qsizetype(stream_.avail_in);
            if (offset >= data.size())
                return;
        }
    }

private:
    z_stream stream_{};
    QByteArray out_;
};

// One raw-inflate state for a whole archive, reset for each entry.
class Inflater {
public:
    Inflater()
    {
        const int status = ::inflateInit2(&stream_, -15);
        if (status != Z_OK)
            throw ArchiveError::inflateFailed(status);
        out_.resize(kChunk);
    }
    ~Inflater() { ::inflateEnd(&stream_); }
    Inflater(const Inflater &) = delete;
    Inflater &operator=(const Inflater &) = delete;

    // Inflates a whole raw deflate stream that must end exactly at `uncompressedSize` bytes,
    // handing the output to `sink` as it comes. A stream that would run longer fails as soon
    // as it passes the declared size (an entry declared empty may run to 64 bytes before the
    // same test), so no more than that is ever produced.
    template <typename Sink> void inflate(QByteArrayView data, quint32 uncompressedSize, Sink &&sink)
    {
        if (data.isEmpty()) {
            if (uncompressedSize == 0)
                return;
            throw ArchiveError::inflateFailed(Z_BUF_ERROR);
        }
        if (quint64(data.size()) > UINT_MAX)
            throw ArchiveError::inflateFailed(Z_BUF_ERROR);
        ::inflateReset(&stream_);
        const quint64 capacity = uncompressedSize > 0 ? uncompressedSize : 64;
        quint64 produced = 0;
        stream_.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
        stream_.avail_in = uInt(data.size());
        for (;;) {
            const uInt room = uInt(std::min<quint64>(quint64(out_.size()), capacity - produced));
            stream_.next_out = reinterpret_cast<Bytef *>(out_.data());
            stream_.avail_out = room;
            const int status = ::inflate(&stream_, Z_FINISH);
            const uInt got = room - stream_.avail_out;
            produced += got;
            if (got > 0)
                sink(QByteArrayView(out_.constData(), qsizetype(got)));
            if (status == Z_STREAM_END)
                break;
            // Z_FINISH reports a full output piece as Z_BUF_ERROR: go on while room is left.
            const bool pieceFull = status == Z_BUF_ERROR && stream_.avail_out == 0 && produced < capacity;
            if (!pieceFull && status != Z_OK)
                throw ArchiveError::inflateFailed(status);
        }
        if (produced != uncompressedSize)
            throw ArchiveError::inflateFailed(Z_DATA_ERROR);
    }

private:
    z_stream stream_{};
    QByteArray out_;
};

// The data of an entry in the archive, bounds-checked against its local header.
QByteArrayView entryData(const ZipArchive::Entry &entry, QByteArrayView archive)
{
    const quint64 n = quint64(archive.size());
    const quint64 o = entry.localHeaderOffset;
    if (o + kLocalHeaderSize > n || le32(archive, qsizetype(o)) != kLocalSignature)
        throw ArchiveError::invalidArchive(QStringLiteral("local-file-header signature missing at offset ") +
                                           QString::number(o));
    const quint64 start = o + kLocalHeaderSize + le16(archive, qsizetype(o + 26)) + le16(archive, qsizetype(o + 28));
    if (start + entry.compressedSize > n)
        throw ArchiveError::invalidArchive(QStringLiteral("entry ") + entry.filename +
                                           QStringLiteral(" data runs past EOF"));
    return archive.sliced(qsizetype(start), qsizetype(entry.compressedSize));
}

// An entry's uncompressed bytes handed to `sink` in pieces, the CRC-32 verified at the end.
template <typename Sink>
void streamEntry(const ZipArchive::Entry &entry, QByteArrayView archive, Inflater &inflater, Sink &&sink)
{
    const QByteArrayView data = entryData(entry, archive);
    quint32 crc = 0;
    auto checked = [&](QByteArrayView piece) {
        crc = quint32(::crc32_z(crc, reinterpret_cast<const Bytef *>(piece.data()), z_size_t(piece.size())));
        sink(piece);
    };
    if (entry.method == 8) {
        inflater.inflate(data, entry.uncompressedSize, checked);
    } else if (entry.method == 0) {
        for (qsizetype at = 0; at < data.size(); at += kChunk)
            checked(data.sliced(at, std::min(kChunk, data.size() - at)));
    } else {
        throw ArchiveError::unsupportedMethod(entry.method, entry.filename);
    }
    if (entry.crc != 0 && entry.crc != crc)
        throw ArchiveError::crcMismatch(entry.filename, entry.crc, crc);
}

// ---- writing ----

struct Item {
    QByteArray name; // relative to the packed folder, no trailing "/"
    QByteArray sortKey;
    bool isFolder = false;
    qint64 size = 0; // as listed; the read decides
};

// Every folder and regular file below `base`. Symbolic links are left out (a link inside the
// folder names something packed under its own name anyway), and so are sockets, pipes and
// devices, which hold nothing to pack and could block a read.
void collectItems(const QByteArray &base, const QByteArray &relative, QList<Item> &items)
{
    DIR *dir = ::opendir((relative.isEmpty() ? base : base + '/' + relative).constData());
    if (!dir)
        return; // a folder that cannot be listed contributes nothing below itself
    while (const dirent *e = ::readdir(dir)) {
        const QByteArray name(e->d_name);
        if (name == "." || name == "..")
            continue;
        const QByteArray rel = relative.isEmpty() ? name : relative + '/' + name;
        struct stat st {};
        bool isFolder = false;
        if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
            if (S_ISLNK(st.st_mode) || !(S_ISDIR(st.st_mode) || S_ISREG(st.st_mode)))
                continue;
            isFolder = S_ISDIR(st.st_mode);
        } // an item whose properties cannot be read counts as a file, and its read reports why
        items.append({rel, QString::fromUtf8(rel).normalized(QString::NormalizationForm_C).toUtf8(), isFolder,
                      isFolder ? 0 : qint64(st.st_size)});
        if (isFolder)
            collectItems(base, rel, items);
    }
    ::closedir(dir);
}

quint16 dosTime()
{
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    ::localtime_r(&now, &t);
    return quint16(t.tm_hour * 2048 + t.tm_min * 32 + t.tm_sec / 2);
}

quint16 dosDate()
{
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    ::localtime_r(&now, &t);
    const int year = t.tm_year + 1900 < 1980 ? 0 : t.tm_year + 1900 - 1980;
    return quint16(year * 512 + (t.tm_mon + 1) * 32 + t.tm_mday);
}

struct EntryRecord {
    QByteArray name;
    quint16 method;
    quint32 crc;
    quint32 compressedSize;
    quint32 uncompressedSize;
    quint32 attributes;
    quint32 localHeaderOffset;
};

// The fields the local and the central header share, from "version needed" to "extra length".
// Each header reads the clock afresh.
void putSharedFields(QByteArray &out, const EntryRecord &r)
{
    put16(out, 20); // version needed to extract
    put16(out, 0);  // flags
    put16(out, r.method);
    put16(out, dosTime());
    put16(out, dosDate());
    put32(out, r.crc);
    put32(out, r.compressedSize);
    put32(out, r.uncompressedSize);
    put16(out, quint32(r.name.size()));
    put16(out, 0); // no extra field
}

QByteArray localHeader(const EntryRecord &r)
{
    QByteArray h;
    h.reserve(kLocalHeaderSize + r.name.size());
    put32(h, kLocalSignature);
    putSharedFields(h, r);
    h.append(r.name);
    return h;
}

void appendCentralHeader(QByteArray &out, const EntryRecord &r)
{
    put32(out, kCentralSignature);
    put16(out, 0x031E); // made by UNIX, format 3.0
    putSharedFields(out, r);
    put16(out, 0); // comment length
    put16(out, 0); // disk number
    put16(out, 0); // internal attributes
    put32(out, r.attributes);
    put32(out, r.localHeaderOffset);
    out.append(r.name);
}

[[noreturn]] void tooBig(const QString &what)
{
    throw ArchiveError::writeFailed(what + QStringLiteral(" exceeds what a zip archive without zip64 can hold"));
}

} // namespace

// ---- public operations ----

quint32 ZipArchive::crc32Of(QByteArrayView data)
{
    if (data.isEmpty())
        return 0;
    return quint32(::crc32_z(0, reinterpret_cast<const Bytef *>(data.data()), z_size_t(data.size())));
}

QByteArray ZipArchive::deflateRaw(QByteArrayView data)
{
    QByteArray out;
    if (data.isEmpty())
        return out;
    Deflater deflater;
    deflater.feed(data, true, [&](QByteArrayView piece) { out += piece; });
    return out;
}

QByteArray ZipArchive::inflateRaw(QByteArrayView data, quint32 uncompressedSize)
{
    QByteArray out;
    out.reserve(qsizetype(std::min<quint32>(uncompressedSize, quint32(kMaxEntrySize))));
    Inflater inflater;
    inflater.inflate(data, uncompressedSize, [&](QByteArrayView piece) { out += piece; });
    return out;
}

QList<ZipArchive::Entry> ZipArchive::parseCentralDirectory(QByteArrayView archive)
{
    const qsizetype n = archive.size();
    qsizetype end = -1;
    const qsizetype lowest = std::max<qsizetype>(0, n - (kEndRecordSize + kMaxCommentSize));
    for (qsizetype at = n - kEndRecordSize; at >= lowest; --at) {
        if (le32(archive, at) == kEndSignature) {
            end = at;
            break;
        }
    }
    if (end < 0)
        throw ArchiveError::invalidArchive(
            QStringLiteral("end-of-central-directory signature not found (file truncated?)"));

    const quint16 total = le16(archive, end + 10);
    const quint32 size = le32(archive, end + 12);
    const quint32 offset = le32(archive, end + 16);
    if (quint64(offset) + size > quint64(n))
        throw ArchiveError::invalidArchive(QStringLiteral("central directory range extends past EOF"));

    QList<Entry> entries;
    entries.reserve(total);
    quint64 at = offset;
    for (int i = 0; i < total; ++i) {
        if (at + kCentralHeaderSize > quint64(n))
            throw ArchiveError::invalidArchive(QStringLiteral("central-directory file header at offset ") +
                                               QString::number(at) + QStringLiteral(" runs past EOF"));
        const qsizetype h = qsizetype(at);
        if (le32(archive, h) != kCentralSignature)
            throw ArchiveError::invalidArchive(
                QStringLiteral("expected central-directory file-header signature at offset ") + QString::number(at));
        Entry e;
        e.method = le16(archive, h + 10);
        e.crc = le32(archive, h + 16);
        e.compressedSize = le32(archive, h + 20);
        e.uncompressedSize = le32(archive, h + 24);
        const quint16 nameLength = le16(archive, h + 28);
        const quint16 extraLength = le16(archive, h + 30);
        const quint16 commentLength = le16(archive, h + 32);
        e.localHeaderOffset = le32(archive, h + 42);
        if (at + kCentralHeaderSize + nameLength > quint64(n))
            throw ArchiveError::invalidArchive(QStringLiteral("filename runs past EOF"));
        e.filename = decodeName(archive.sliced(h + kCentralHeaderSize, nameLength));
        entries.append(std::move(e));
        at += kCentralHeaderSize + nameLength + extraLength + commentLength;
    }
    return entries;
}

void ZipArchive::checkEntries(const QList<Entry> &entries)
{
    quint64 total = 0;
    for (const Entry &e : entries) {
        if (isUnsafeName(e.filename))
            throw ArchiveError::invalidArchive(QStringLiteral("unsafe entry name: ") + e.filename);
        if (e.isFolder())
            continue; // nothing of a folder entry is read
        // A stored entry is copied as its compressed size says, whatever size it declares.
        const quint64 produced =
            e.method == 0 ? std::max(e.compressedSize, e.uncompressedSize) : quint64(e.uncompressedSize);
        if (produced > kMaxEntrySize)
            throw ArchiveError::invalidArchive(
                QStringLiteral("entry ") + e.filename + QStringLiteral(" unpacks to ") + QString::number(produced) +
                QStringLiteral(" bytes, more than the limit of ") + QString::number(kMaxEntrySize));
        if (e.uncompressedSize > quint64(e.compressedSize) * kMaxExpansion)
            throw ArchiveError::invalidArchive(QStringLiteral("entry ") + e.filename +
                                               QStringLiteral(" expands more than ") + QString::number(kMaxExpansion) +
                                               QStringLiteral(" times its compressed size"));
        total += produced;
        if (total > kMaxArchiveSize)
            throw ArchiveError::invalidArchive(QStringLiteral("archive unpacks to more than ") +
                                               QString::number(kMaxArchiveSize) + QStringLiteral(" bytes"));
    }
}

QByteArray ZipArchive::readEntryBytes(const Entry &entry, QByteArrayView archive)
{
    QByteArray bytes;
    Inflater inflater;
    streamEntry(entry, archive, inflater, [&](QByteArrayView piece) { bytes += piece; });
    return bytes;
}

void ZipArchive::unzip(const QString &archive, const QString &destination)
{
    const MappedFile file(archive);
    Paths::requireDir(destination);
    const QList<Entry> entries = parseCentralDirectory(file.bytes());
    checkEntries(entries);

    const QString root = QFileInfo(destination).absoluteFilePath();
    const UniqueFd rootFd(::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (rootFd.get() < 0)
        throwFileError(QStringLiteral("cannot open folder"), root, errno);

    Inflater inflater;
    for (const Entry &entry : entries) {
        const QString target = root + QLatin1Char('/') + entry.filename;
        if (entry.isFolder()) {
            openFolders(rootFd, entry.filename.toUtf8().split('/'), target);
            continue;
        }
        // The header is checked before the file is made; its data as it is inflated.
        entryData(entry, file.bytes());
        if (entry.method != 0 && entry.method != 8)
            throw ArchiveError::unsupportedMethod(entry.method, entry.filename);
        writeEntryFile(rootFd, entry.filename, target,
                       [&](auto &&sink) { streamEntry(entry, file.bytes(), inflater, sink); });
    }
}

void ZipArchive::zip(const QString &directory, const QString &output, TemporarySweep sweep)
{
    QList<Item> items;
    char resolved[PATH_MAX];
    QByteArray base;
    if (::realpath(QFile::encodeName(directory).constData(), resolved)) {
        base = QByteArray(resolved);
        collectItems(base, QByteArray(), items);
    }
    std::sort(items.begin(), items.end(), [](const Item &a, const Item &b) { return a.sortKey < b.sortKey; });

    // An earlier archive inside the packed folder is not packed into its own replacement.
    const QFileInfo outputInfo(output);
    QByteArray outputResolved;
    if (::realpath(QFile::encodeName(outputInfo.absolutePath()).constData(), resolved))
        outputResolved = QByteArray(resolved) + '/' + QFile::encodeName(outputInfo.fileName());
    items.removeIf([&](const Item &item) { return !base.isEmpty() && base + '/' + item.name == outputResolved; });

    if (items.size() > 0xFFFF)
        tooBig(QString::number(items.size()) + QStringLiteral(" entries"));

    std::optional<AtomicFileWriter> writer;
    try {
        writer.emplace(output, 0644, sweep);
    } catch (const Error &) {
        throw ArchiveError::writeFailed(QStringLiteral("could not open ") + output + QStringLiteral(" for writing"));
    }

    // Write failures (a full disk) end the call with the file system's reason; the temporary
    // file goes with the writer.
    auto write = [&](QByteArrayView bytes) {
        try {
            writer->write(bytes);
        } catch (const Error &e) {
            throw ArchiveError::writeFailed(e.description());
        }
    };

    // The method, CRC-32 and sizes of a local header written before its data.
    auto patchLocalHeader = [&](const EntryRecord &r) {
        QByteArray method;
        put16(method, r.method);
        QByteArray sizes;
        put32(sizes, r.crc);
        put32(sizes, r.compressedSize);
        put32(sizes, r.uncompressedSize);
        try {
            writer->writeAt(qint64(r.localHeaderOffset) + 8, method);
            writer->writeAt(qint64(r.localHeaderOffset) + 14, sizes);
        } catch (const Error &e) {
            throw ArchiveError::writeFailed(e.description());
        }
    };

    Deflater deflater;
    QByteArray chunk(kChunk, Qt::Uninitialized);
    QByteArray central;
    for (const Item &item : items) {
        EntryRecord r{};
        r.name = item.isFolder ? item.name + '/' : item.name;
        if (r.name.size() > 0xFFFF)
            tooBig(QStringLiteral("the name ") + QString::fromUtf8(r.name.left(64)) + QStringLiteral("..."));
        if (quint64(writer->position()) > 0xFFFFFFFFull)
            tooBig(QStringLiteral("the archive size"));
        r.localHeaderOffset = quint32(writer->position());
        if (item.isFolder) {
            r.attributes = kFolderAttributes;
            write(localHeader(r));
            appendCentralHeader(central, r);
            continue;
        }
        // Refused before reading when the listing already shows it, while reading otherwise.
        if (quint64(item.size) > 0xFFFFFFFFull)
            tooBig(QStringLiteral("the size of ") + QString::fromUtf8(item.name));
        r.attributes = kFileAttributes;
        // The header goes first with its sizes and CRC-32 unknown; they are filled in once the
        // file has been read and compressed piece by piece.
        r.method = 8;
        write(localHeader(r));
        const QString source = QFile::decodeName(base + '/' + item.name);
        const UniqueFd in(::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC));
        if (in.get() < 0)
            throwFileError(QStringLiteral("cannot open"), source, errno);
        deflater.begin();
        quint64 uncompressed = 0;
        quint64 compressed = 0;
        for (;;) {
            const ssize_t n = ::read(in.get(), chunk.data(), size_t(chunk.size()));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                throwFileError(QStringLiteral("cannot read"), source, errno);
            if (n == 0)
                break;
            uncompressed += quint64(n);
            if (uncompressed > 0xFFFFFFFFull)
                tooBig(QStringLiteral("the size of ") + QString::fromUtf8(item.name));
            const QByteArrayView piece(chunk.constData(), n);
            r.crc = quint32(::crc32_z(r.crc, reinterpret_cast<const Bytef *>(piece.data()), z_size_t(n)));
            deflater.feed(piece, false, [&](QByteArrayView out) {
                compressed += quint64(out.size());
                write(out);
            });
        }
        if (uncompressed > 0) {
            deflater.feed(QByteArrayView(), true, [&](QByteArrayView out) {
                compressed += quint64(out.size());
                write(out);
            });
            if (compressed > 0xFFFFFFFFull)
                tooBig(QStringLiteral("the compressed size of ") + QString::fromUtf8(item.name));
        } else {
            // A zero-length deflate stream is not valid for every reader, so an empty file is
            // stored; everything else is deflated, shrinking or not.
            r.method = 0;
        }
        r.uncompressedSize = quint32(uncompressed);
        r.compressedSize = quint32(compressed);
        patchLocalHeader(r);
        appendCentralHeader(central, r);
    }

    const quint64 centralOffset = quint64(writer->position());
    if (centralOffset > 0xFFFFFFFFull || quint64(central.size()) > 0xFFFFFFFFull ||
        centralOffset + quint64(central.size()) > 0xFFFFFFFFull)
        tooBig(QStringLiteral("the archive size"));
    QByteArray end;
    put32(end, kEndSignature);
    put16(end, 0);
    put16(end, 0);
    put16(end, quint32(items.size()));
    put16(end, quint32(items.size()));
    put32(end, quint32(central.size()));
    put32(end, quint32(centralOffset));
    put16(end, 0);
    write(central);
    write(end);
    try {
        writer->commit();
    } catch (const Error &e) {
        throw ArchiveError::writeFailed(e.description());
    }
}

} // namespace zd
