#include "llm/ModelDownloadTask.h"

#include "core/files/AtomicFile.h"

#include <QFile>
#include <QFileInfo>
#include <QLockFile>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace zd {

ModelDownloadError::ModelDownloadError(int httpStatus)
    : Error(QStringLiteral("ModelDownload"), httpStatus, QStringLiteral("HTTP ") + QString::number(httpStatus))
{
}

namespace {

// Thrown from the body handler when a 206 does not continue the `.part` where it ends.
struct RestartFromZero {};

// "bytes 100-199/200" or "bytes */200". `first` is -1 for "*", `total` -1 for "*".
struct ContentRange {
    bool valid = false;
    qint64 first = -1;
    qint64 total = -1;
};

ContentRange parseContentRange(const QByteArray &value)
{
    ContentRange r;
    const QByteArray v = value.trimmed();
    if (!v.startsWith("bytes "))
        return r;
    const QByteArray rest = v.mid(6).trimmed();
    const qsizetype slash = rest.indexOf('/');
    if (slash < 0)
        return r;
    const QByteArray range = rest.left(slash);
    const QByteArray total = rest.mid(slash + 1);
    bool ok = true;
    if (total != "*") {
        r.total = total.toLongLong(&ok);
        if (!ok || r.total < 0)
            return r;
    }
    if (range != "*") {
        const qsizetype dash = range.indexOf('-');
        if (dash <= 0)
            return r;
        r.first = range.left(dash).toLongLong(&ok);
        if (!ok || r.first < 0)
            return r;
    }
    r.valid = true;
    return r;
}

// The validator that If-Range accepts: a strong ETag, else Last-Modified, else none.
QByteArray validatorOf(const HttpResponseHead &head)
{
    const QByteArray etag = head.header("ETag");
    if (!etag.isEmpty() && !etag.startsWith("W/"))
        return etag;
    return head.header("Last-Modified");
}

qint64 contentLength(const HttpResponseHead &head)
{
    bool ok = false;
    const qint64 n = head.header("Content-Length").trimmed().toLongLong(&ok);
    return ok && n >= 0 ? n : -1;
}

qint64 sizeOf(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() ? info.size() : 0;
}

void removeIfPresent(const QString &path)
{
    if (::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT)
        throwFileError(QStringLiteral("cannot remove"), path, errno);
}

// The `.part` file, opened for appending or from empty.
class PartFile {
public:
    PartFile(const QString &path, bool append) : path_(path)
    {
        fd_ = ::open(QFile::encodeName(path).constData(),
                     O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0644);
        if (fd_ < 0)
            throwFileError(QStringLiteral("cannot open"), path, errno);
    }
    ~PartFile()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    PartFile(const PartFile &) = delete;
    PartFile &operator=(const PartFile &) = delete;

    void write(QByteArrayView bytes)
    {
        if (!writeAll(fd_, bytes))
            throwFileError(QStringLiteral("cannot write"), path_, errno);
    }

    // Flushes to disk and closes; the file is complete on disk before it is renamed.
    void finish()
    {
        if (::fsync(fd_) != 0)
            throwFileError(QStringLiteral("cannot flush"), path_, errno);
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0)
            throwFileError(QStringLiteral("cannot close"), path_, errno);
    }

private:
    QString path_;
    int fd_ = -1;
};

} // namespace

ModelDownloadTask::ModelDownloadTask(HttpRequest request, QString destination, ProgressHandler progress)
    : request_(std::move(request)), destination_(std::move(destination)), progress_(std::move(progress))
{
    request_.method = "GET";
    request_.httpsOnlyRedirects = true;
    if (!request_.totalTimeout)
        request_.totalTimeout = kTotalTimeout;
}

QString ModelDownloadTask::partialPath(const QString &destination)
{
    return destination + QStringLiteral(".part");
}

void ModelDownloadTask::run(std::stop_token stop)
{
    const QString part = partialPath(destination_);
    const QString validatorFile = part + QStringLiteral(".ifrange");

    // Age never makes the lock stale (a download may take an hour); a dead owner does.
    QLockFile lock(part + QStringLiteral(".lock"));
    lock.setStaleLockTime(0);
    if (!lock.tryLock(0)) {
        if (lock.error() == QLockFile::LockFailedError)
            throwFileError(QStringLiteral("another download is already writing"), part, EBUSY);
        throw Error(QStringLiteral("File"), lock.error() == QLockFile::PermissionError ? EACCES : EIO,
                    QStringLiteral("cannot create the lock file ") + part + QStringLiteral(".lock"));
    }

    qint64 offset = sizeOf(part);
    QByteArray validator;
    if (offset > 0) {
        try {
            validator = readWholeFile(validatorFile).trimmed();
        } catch (const Error &) {
            // No validator kept: the download starts over.
        }
    }
    // Without a validator the server cannot tell whether the `.part` belongs to the file it
    // serves now, so resuming could splice two different files together: start over.
    bool resume = offset > 0 && !validator.isEmpty();

    auto moveIntoPlace = [&] {
        if (::rename(QFile::encodeName(part).constData(), QFile::encodeName(destination_).constData()) != 0)
            throwFileError(QStringLiteral("cannot move the download to"), destination_, errno);
        removeIfPresent(validatorFile);
    };
    auto startOver = [&] {
        resume = false;
        offset = 0;
        removeIfPresent(part);
        removeIfPresent(validatorFile);
    };

    while (true) {
        HttpRequest request = request_;
        if (resume) {
            request.headers.append({"Range", "bytes=" + QByteArray::number(offset) + "-"});
            request.headers.append({"If-Range", validator});
        }

        std::unique_ptr<PartFile> file;
        bool begun = false;
        qint64 base = 0;
        qint64 total = -1;
        qint64 received = 0;
        int lastPermille = -1;

        // Decides from the status what the body is: the rest of the `.part` (206 on a resume),
        // the whole file (200), or an error page that is never written.
        auto begin = [&](const HttpResponseHead &head) {
            begun = true;
            if (resume && head.status == 206) {
                const ContentRange range = parseContentRange(head.header("Content-Range"));
                if (!range.valid || range.first != offset)
                    throw RestartFromZero{};
                base = offset;
                total = range.total;
                file = std::make_unique<PartFile>(part, true);
            } else if (head.status == 200) {
                const QByteArray fresh = validatorOf(head);
                if (fresh.isEmpty())
                    removeIfPresent(validatorFile);
                else
                    writeFileAtomically(validatorFile, fresh);
                base = 0;
                total = contentLength(head);
                file = std::make_unique<PartFile>(part, false);
            }
        };
        auto report = [&] {
            if (total < 1 || !progress_)
                return;
            const double fraction = double(base + received) / double(total);
            const int permille = static_cast<int>(fraction * 1000.0);
            if (permille != lastPermille) {
                lastPermille = permille;
                progress_(fraction);
            }
        };

        HttpResponse response;
        try {
            response = HttpClient::send(request, stop, [&](const HttpResponseHead &head, QByteArrayView chunk) {
                if (!begun) {
                    begin(head);
                    report();
                }
                if (!file)
                    return;
                file->write(chunk);
                received += chunk.size();
                report();
            });
            if (!begun)
                begin(response);
        } catch (const RestartFromZero &) {
            file.reset();
            startOver();
            continue;
        }

        if (file) {
            file->finish();
            const qint64 size = base + received;
            if (total >= 0 && size != total)
                throw Error(QStringLiteral("ModelDownload"), -1,
                            QStringLiteral("The download ended after %1 of %2 bytes.")
                                .arg(QString::number(size), QString::number(total)));
            moveIntoPlace();
            return;
        }
        if (resume && response.status == 416) {
            // Nothing left to send: either the `.part` is already the whole file, or it is not
            // a beginning of the file the server holds now.
            const ContentRange range = parseContentRange(response.header("Content-Range"));
            if (range.valid && range.total == offset) {
                moveIntoPlace();
                return;
            }
            startOver();
            continue;
        }
        throw ModelDownloadError(response.status);
    }
}

} // namespace zd
