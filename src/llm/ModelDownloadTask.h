#pragma once

#include "core/Error.h"
#include "core/net/HttpClient.h"

#include <QString>

#include <chrono>
#include <functional>
#include <stop_token>

namespace zd {

// An answer other than the expected one: domain "ModelDownload", code = the HTTP status,
// description "HTTP " + the status ("HTTP 404").
class ModelDownloadError : public Error {
public:
    explicit ModelDownloadError(int httpStatus);
};

// Fetches one large file (the local model, several gigabytes) into a destination path, as one
// blocking operation that either leaves the whole file in place or fails.
//
// The body goes to `<destination>.part` beside the destination and is renamed over it only once
// complete, so a failure never costs an earlier file. A later run resumes an existing `.part`
// with Range and If-Range (the validator of the first answer is kept in `<destination>.part.ifrange`);
// a server that answers 200 instead of 206 makes it start over, and a 416 either completes a
// `.part` that is already whole or starts over. A lock file keeps two downloads (in this or
// another process) from writing the same `.part`.
class ModelDownloadTask {
public:
    // Receives the fraction of the whole file that is on disk, 0 to 1, on the downloading
    // thread; called only when the size of the file is known, and only when the fraction has
    // moved by at least a tenth of a percent.
    using ProgressHandler = std::function<void(double fraction)>;

    static constexpr std::chrono::milliseconds kIdleTimeout{60000};
    static constexpr std::chrono::milliseconds kTotalTimeout{3600000};

    // `request` is what to fetch (a GET). Its `timeout` is the longest wait without data; a
    // missing `totalTimeout` becomes kTotalTimeout. Redirects are followed to https only.
    ModelDownloadTask(HttpRequest request, QString destination, ProgressHandler progress);

    // Blocking. Throws ModelDownloadError for an HTTP status other than 200 (or 206 on a
    // resume), HttpError for network failures and time-outs, zd::Error (domain "File") for
    // file-system failures or a download already running to the same file, and zd::Cancelled
    // when `stop` is triggered. After any failure the destination is as it was and the `.part`
    // keeps what arrived, for the next run to resume.
    void run(std::stop_token stop = {});

    static QString partialPath(const QString &destination);

private:
    HttpRequest request_;
    QString destination_;
    ProgressHandler progress_;
};

} // namespace zd
