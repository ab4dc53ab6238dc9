/*
 * Implements the update check and the install run. checkForUpdates fetches the version document on
 * a worker, parses it with VersionDocument::parse and stores its fields on the GUI thread.
 * installUpdate first checks on the GUI thread that the package address is on the site, that a
 * sha256 and a signature exist, that the signature holds under the release key, and that the
 * signed version is dotted decimal and newer. It then hands the download, staging, script writing
 * and installer launch to runInstall on a worker. The worker reports back through queued calls to
 * publishProgress and publishDownloaded, and its outcome reaches finishRun, which ignores any run
 * but the latest by its number.
 */
#include "updates/UpdateChecker.h"

#include "core/Error.h"
#include "core/Log.h"
#include "core/Paths.h"
#include "core/WhenReady.h"
#include "core/files/AtomicFile.h"
#include "core/net/HttpClient.h"
#include "core/process/DetachedProcess.h"
#include "core/text/Text.h"
#include "listings/xlsx/ZipArchive.h"
#include "updates/ReleaseSignature.h"
#include "updates/UpdateInstaller.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <variant>

#include <unistd.h>

namespace zd {

namespace {

// 1 << 20 is 1,048,576 bytes, the most the version document may be.
constexpr qint64 kMaxDocumentBytes = 1 << 20;

bool isSha256(const QString &text)
{
    return text.size() == 64 && text::isHexDigits(text);
}

QString textMember(const QJsonObject &object, const char *key, const QString &fallback)
{
    const QJsonValue value = object.value(QLatin1String(key));
    // A member of the wrong JSON type counts as missing: "version": 2 gives the fallback "0.0.0".
    return value.isString() ? value.toString() : fallback;
}

bool isSuccess(int status)
{
    // Redirects are not followed, so a 3xx answer lands here as a failure.
    return status >= 200 && status < 300;
}

// Whether `url` is an https address on the site's host and port.
bool isOnSite(const QString &url, const QString &site)
{
    const QUrl address(url, QUrl::StrictMode);
    const QUrl home(site, QUrl::StrictMode);
    return address.isValid() && address.scheme() == QLatin1String("https") && !address.host().isEmpty() &&
           address.userInfo().isEmpty() && address.host().compare(home.host(), Qt::CaseInsensitive) == 0 &&
           address.port(443) == home.port(443);
}

// Bytes in mebibytes with one decimal.
QString megabytes(qint64 bytes)
{
    // Example: 5,242,880 bytes gives "5.0".
    return text::formatFixed(static_cast<double>(bytes) / 1048576.0, 1);
}

} // namespace

std::optional<VersionDocument> VersionDocument::parse(const QByteArray &body, const QString &defaultDownloadUrl)
{
    QJsonParseError error;
    const QJsonDocument json = QJsonDocument::fromJson(body, &error);
    // A JSON array or malformed text gives nothing, which the check treats as unreadable.
    if (error.error != QJsonParseError::NoError || !json.isObject())
        return std::nullopt;
    const QJsonObject object = json.object();
    VersionDocument document;
    document.version = textMember(object, "version", QStringLiteral("0.0.0"));
    document.notes = textMember(object, "notes", QString());
    document.downloadUrl = textMember(object, "download_url", defaultDownloadUrl);
    const QString sha256 = textMember(object, "sha256", QString());
    // A sha256 that is not 64 hex digits leaves the member empty, which installUpdate later
    // refuses.
    if (isSha256(sha256))
        document.sha256 = sha256.toLower();
    const QJsonValue signature = object.value(QLatin1String("signature"));
    // A signature that is not a string stays empty (refused as missing); a string that fails
    // base64 gives empty bytes, which verify rejects by size.
    if (signature.isString()) {
        const QByteArray::FromBase64Result decoded = QByteArray::fromBase64Encoding(
            signature.toString().trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        document.signature = decoded ? decoded.decoded : QByteArray();
    }
    return document;
}

// One install run. The worker and the GUI thread share it; the number tells the GUI thread
// whether the run is still the latest one.
struct UpdateChecker::Run {
    // Starts at 1 for the first run and grows by one per run.
    quint64 number = 0;
    std::stop_source stop;
    // Counters the worker writes and the GUI thread publishes; one hand-over queued at a time.
    std::atomic<qint64> written{0};
    // -1 until the download reports a size.
    std::atomic<qint64> total{-1};
    std::atomic<bool> progressQueued{false};
    // Cancelling and starting the installer exclude each other.
    std::mutex mutex;
    // Both guarded by `mutex`: once `launched` is set, a cancel changes nothing.
    bool cancelled = false;
    bool launched = false;
};

struct UpdateChecker::Outcome {
    // Failed by default, so an outcome built without a kind reports failure.
    enum Kind { Launched, Failed, Cancelled } kind = Failed;
    QString status;
    Refusal refusal = Refusal::None;
};

UpdateChecker::UpdateChecker(Options options, QObject *parent)
    : QObject(parent), options_(std::move(options)), currentVersion_(options_.currentVersion)
{
    if (options_.programFile.isEmpty())
        options_.programFile = QCoreApplication::applicationFilePath();
    if (options_.workFolder.isEmpty())
        options_.workFolder = Paths::appDataFile(QStringLiteral("update"));
    if (options_.logFile.isEmpty())
        options_.logFile = Paths::home() + QStringLiteral("/Library/Logs/Zadodeduv/update.log");
    if (!options_.launchInstaller) {
        options_.launchInstaller = [](const QString &script) {
            // The installer gets the script path and this process's id as its two arguments.
            DetachedProcess::start(QStringLiteral("/bin/bash"),
                                   {script, QString::number(QCoreApplication::applicationPid())});
        };
    }
    if (!options_.quit)
        options_.quit = [] { std::_Exit(0); };
}

UpdateChecker::~UpdateChecker()
{
    // The latest run is told to stop, then every tracked worker is awaited, so no worker outlives
    // the checker it reports to.
    if (run_)
        run_->stop.request_stop();
    for (QFuture<void> &future : running_)
        future.waitForFinished();
}

UpdateChecker &UpdateChecker::shared()
{
    // Made with new and never deleted, so its destructor does not run at exit.
    static auto *checker = new UpdateChecker(Options());
    return *checker;
}

void UpdateChecker::track(const QFuture<void> &work)
{
    // Finished futures are dropped on each call, so the list holds only work still running.
    running_.removeIf([](const QFuture<void> &f) { return f.isFinished(); });
    running_.append(work);
}

void UpdateChecker::setUpdateAvailable(bool available)
{
    if (updateAvailable_ == available)
        return;
    updateAvailable_ = available;
    emit changed();
}

bool UpdateChecker::isDottedDecimal(const QString &version)
{
    if (version.isEmpty())
        return false;
    // An empty part fails: "1..2" and "1." are both refused, as is any character outside 0–9.
    for (const QStringView part : QStringView(version).split(QLatin1Char('.'))) {
        if (part.isEmpty())
            return false;
        for (const QChar c : part)
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
    }
    return true;
}

bool UpdateChecker::isNewer(const QString &server, const QString &current)
{
    // A suffix such as "-beta.1" or a leading "v" has no order among releases: such a version
    // is never newer (dropping what is no number would put 1.3.0-beta.1 above 1.3.0).
    if (!isDottedDecimal(server) || !isDottedDecimal(current))
        return false;
    // Trace: "1.10" against "1.9": the second parts "10" and "9" differ in length, so the server
    // is newer. "1.0" against "1": "0" strips to empty and the missing part is empty too, so they
    // are equal and not newer.
    const QList<QStringView> s = QStringView(server).split(QLatin1Char('.'));
    const QList<QStringView> c = QStringView(current).split(QLatin1Char('.'));
    // Parts compare as numbers of any length: leading zeros dropped, then the longer is larger.
    const auto significant = [](const QList<QStringView> &parts, qsizetype i) {
        QStringView part = i < parts.size() ? parts[i] : QStringView();
        while (!part.isEmpty() && part.front() == QLatin1Char('0'))
            part = part.sliced(1);
        return part;
    };
    for (qsizetype i = 0; i < std::max(s.size(), c.size()); ++i) {
        const QStringView a = significant(s, i);
        const QStringView b = significant(c, i);
        if (a.size() != b.size())
            return a.size() > b.size();
        // Once both parts have the same length without leading zeros, comparing characters gives
        // numeric order.
        if (const int order = a.compare(b); order != 0)
            return order > 0;
    }
    return false;
}

QString UpdateChecker::progressText(qint64 written, qint64 total)
{
    if (total < 1)
        return QStringLiteral("下载中 ") + megabytes(written) + QStringLiteral(" MB");
    return QStringLiteral("下载中 ") + megabytes(written) + QStringLiteral(" / ") + megabytes(total) +
           QStringLiteral(" MB");
}

QFuture<void> UpdateChecker::checkForUpdates()
{
    // Three results: a failed request or non-2xx status, a body that is not a JSON object, or the
    // parsed document.
    struct Failed {
        QString text;
    };
    struct Unreadable {};
    using Result = std::variant<VersionDocument, Failed, Unreadable>;

    HttpRequest request;
    request.url = options_.downloadSite + QLatin1String(kVersionPath);
    request.timeout = options_.checkTimeout;
    request.totalTimeout = options_.checkTotalTimeout;
    request.maxBytes = kMaxDocumentBytes;
    request.followRedirects = false;
    request.caFile = options_.caFile;
    const QString defaultPackage = options_.downloadSite + QLatin1String(kDefaultPackagePath);
    // The request and default package address are copied into the worker, and every exception is
    // caught, so the future always carries a result.
    QFuture<Result> work = QtConcurrent::run([request, defaultPackage]() -> Result {
        try {
            const HttpResponse response = HttpClient::send(request);
            if (!isSuccess(response.status))
                return Failed{QStringLiteral("HTTP ") + QString::number(response.status)};
            if (std::optional<VersionDocument> document = VersionDocument::parse(response.body, defaultPackage))
                return *document;
            return Unreadable{};
        } catch (const std::exception &e) {
            return Failed{userText(e)};
        }
    });
    // Tracked so the destructor waits for it.
    track(QFuture<void>(work));
    return whenReadyThen(work, this, [this](const Result &result) {
        if (const auto *failed = std::get_if<Failed>(&result)) {
            consoleLine(QStringLiteral("[UpdateChecker] Failed to check: ") + failed->text);
            return;
        }
        const auto *document = std::get_if<VersionDocument>(&result);
        // An unreadable body ends here without a console line and without changing any state.
        if (!document)
            return;
        // A version that is not dotted decimal is still stored and shown, but isNewer returns
        // false for it, so it is not offered.
        if (!isDottedDecimal(document->version))
            consoleLine(QStringLiteral("[UpdateChecker] version \"") + document->version +
                        QStringLiteral("\" is not offered: it is not a dotted decimal version"));
        latestVersion_ = document->version;
        releaseNotes_ = document->notes;
        downloadURL_ = document->downloadUrl;
        sha256_ = document->sha256;
        signature_ = document->signature;
        // The offer is only ever raised here; it is withdrawn through setUpdateAvailable(false).
        if (isNewer(document->version, currentVersion_))
            updateAvailable_ = true;
        emit changed();
    });
}

bool UpdateChecker::isCurrent(const std::shared_ptr<Run> &run) const
{
    // After a cancel `isDownloading_` is false, so late progress from the cancelled run is dropped
    // even though it is still the latest run.
    return run_ == run && isDownloading_;
}

QFuture<void> UpdateChecker::installUpdate()
{
    if (isDownloading_)
        return QtFuture::makeReadyFuture();
    if (!takesUpdates()) {
        // Not even the download: nothing could vouch for the package.
        statusMessage_ = QString::fromUtf8(kNoReleaseKey);
        refusal_ = Refusal::NoReleaseKey;
        emit changed();
        return QtFuture::makeReadyFuture();
    }
    auto run = std::make_shared<Run>();
    // Numbers keep rising across runs, so finishRun can tell a stale outcome from the latest one.
    run->number = run_ ? run_->number + 1 : 1;
    run_ = run;
    // State is set and announced before the checks, so each refusal below must clear
    // `isDownloading_` again.
    isDownloading_ = true;
    downloadProgress_ = 0;
    bytesDownloaded_ = 0;
    bytesTotal_ = 0;
    statusMessage_ = QString::fromUtf8(kDownloading);
    refusal_ = Refusal::None;
    emit changed();

    const auto refuse = [this](const char *status, Refusal refusal = Refusal::None) {
        isDownloading_ = false;
        statusMessage_ = QString::fromUtf8(status);
        refusal_ = refusal;
        emit changed();
        return QtFuture::makeReadyFuture();
    };
    // The checks run in this order, so the first refusal wins: address, checksum, signature
    // presence, signature validity, version form, version order.
    if (!isOnSite(downloadURL_, options_.downloadSite))
        return refuse(kInvalidAddress);
    if (!sha256_)
        return refuse(kMissingChecksum);
    if (!signature_)
        return refuse(kMissingSignature, Refusal::NoSignature);
    // The signature vouches for the version and the sha256 together, and the download is held
    // to that sha256: a package signed for another version, an older one included, is refused
    // before a byte of it is fetched.
    if (!ReleaseSignature::verify(ReleaseSignature::releaseStatement(latestVersion_, *sha256_), *signature_,
                                  options_.releaseKey))
        return refuse(kBadSignature, Refusal::BadSignature);
    // Only now is the version known to be the release key holder's word.
    if (!isDottedDecimal(latestVersion_))
        return refuse(kNotDottedDecimal, Refusal::NotDottedDecimal);
    if (!isNewer(latestVersion_, currentVersion_))
        return refuse(kNotNewer, Refusal::NotNewer);

    // The worker gets copies of the options, address and sha256, so it reads no member of the
    // checker while the GUI thread may change them.
    QFuture<Outcome> work =
        QtConcurrent::run([run, options = options_, url = downloadURL_, sha256 = *sha256_, receiver = this] {
            return runInstall(run, options, url, sha256, receiver);
        });
    track(QFuture<void>(work));
    // Only the run's number is passed on, so finishRun can ignore an outcome from a superseded
    // run.
    return whenReadyThen(work, this, [this, run](const Outcome &outcome) { finishRun(run->number, outcome); });
}

void UpdateChecker::publishProgress(const std::shared_ptr<Run> &run)
{
    // The flag is cleared before reading the counters, so an update written after this read queues
    // a fresh hand-over instead of being lost.
    run->progressQueued = false;
    if (!isCurrent(run))
        return;
    const qint64 written = run->written;
    const qint64 total = run->total;
    bytesDownloaded_ = written;
    bytesTotal_ = total;
    // Example: 3 MiB written of 12 MiB gives 0.25; an unknown size keeps the bar at 0.
    downloadProgress_ = total < 1 ? 0.0 : static_cast<double>(written) / static_cast<double>(total);
    statusMessage_ = progressText(written, total);
    emit changed();
}

void UpdateChecker::publishDownloaded(const std::shared_ptr<Run> &run)
{
    if (!isCurrent(run))
        return;
    bytesDownloaded_ = run->written;
    bytesTotal_ = run->total;
    downloadProgress_ = 1.0;
    statusMessage_ = QString::fromUtf8(kDownloaded);
    emit changed();
}

void UpdateChecker::finishRun(quint64 number, const Outcome &outcome)
{
    // Outcomes of any run but the latest are ignored.
    if (!run_ || run_->number != number)
        return;
    // A launched run quits even if a cancel came meanwhile: cancelDownload leaves a launched run
    // alone, so `isDownloading_` is still true here.
    if (outcome.kind == Outcome::Launched) {
        // The installer waits for this process to end: end it, whatever is pressed meanwhile.
        statusMessage_ = QString::fromUtf8(kInstalling);
        emit changed();
        QTimer::singleShot(options_.quitDelay, this, [quit = options_.quit] { quit(); });
        return;
    }
    if (!isDownloading_)
        return; // cancelled: cancelDownload() has said so
    isDownloading_ = false;
    statusMessage_ = outcome.status;
    refusal_ = outcome.refusal;
    emit changed();
}

void UpdateChecker::cancelDownload()
{
    if (run_) {
        // The run's lock makes cancelling and launching exclusive: if the worker has already
        // launched, the cancel returns without touching any state.
        const std::lock_guard lock(run_->mutex);
        if (run_->launched)
            return;
        run_->cancelled = true;
        run_->stop.request_stop();
    }
    // Without a run this still reports the cancellation.
    isDownloading_ = false;
    statusMessage_ = QString::fromUtf8(kCancelled);
    emit changed();
}

UpdateChecker::Outcome UpdateChecker::runInstall(const std::shared_ptr<Run> &run, const Options &options,
                                                 const QString &url, const QString &sha256, QObject *receiver)
{
    const std::stop_token stop = run->stop.get_token();
    const auto failed = [](const QString &text) {
        return Outcome{Outcome::Failed, QString::fromUtf8(kFailedPrefix) + text};
    };
    QString package;
    QString script;
    std::optional<UpdateInstaller::Staged> staged;
    // Removes only what this run created; `staged` is set only after staging succeeded, and
    // `package` only after the download finished.
    const auto cleanUp = [&] {
        if (staged)
            QDir(staged->staging).removeRecursively();
        if (!package.isEmpty())
            QFile::remove(package);
        if (!script.isEmpty())
            QFile::remove(script);
    };
    try {
        Paths::requireDir(options.workFolder, 0700);
        // A random part in the name keeps packages of separate runs from colliding in the work
        // folder.
        const QString name = QStringLiteral("Zadodeduv-update-") + text::newUuid().left(8) + QStringLiteral(".zip");
        const QString target = options.workFolder + QLatin1Char('/') + name;

        HttpRequest request;
        request.url = url;
        request.timeout = options.downloadTimeout;
        request.totalTimeout = options.downloadTotalTimeout;
        // The download is capped at the largest archive ZipArchive accepts.
        request.maxBytes = static_cast<qint64>(ZipArchive::kMaxArchiveSize);
        request.followRedirects = false;
        request.caFile = options.caFile;
        UpdateInstaller::download(request, target, sha256, stop, [&](qint64 written, qint64 total) {
            run->written = written;
            run->total = total;
            // One hand-over queued at a time; it publishes the latest counters when it runs.
            if (!run->progressQueued.exchange(true)) {
                QMetaObject::invokeMethod(
                    receiver, [receiver, run] { static_cast<UpdateChecker *>(receiver)->publishProgress(run); },
                    Qt::QueuedConnection);
            }
        });
        package = target;
        // Queued after the last progress hand-over, so the GUI thread shows the finished state
        // after the final count.
        QMetaObject::invokeMethod(
            receiver, [receiver, run] { static_cast<UpdateChecker *>(receiver)->publishDownloaded(run); },
            Qt::QueuedConnection);

        // The download held the bytes to the signed sha256 (UpdateInstaller::download throws
        // on a mismatch), so they are the release the signature names.
        throwIfCancelled(stop);
        // Staging comes after the sha256 check inside the download, so no unchecked byte is
        // unpacked.
        staged = UpdateInstaller::stage(package, options.programFile);

        InstallerPaths paths;
        paths.log = options.logFile;
        Paths::ensureDir(QFileInfo(paths.log).absolutePath()); // a missing log folder stops nothing
        paths.program = options.programFile;
        paths.staged = staged->program;
        paths.staging = staged->staging;
        paths.package = package;
        // The script has a fixed name, so each run overwrites the previous one.
        paths.script = options.workFolder + QStringLiteral("/zadodeduv-install.sh");
        writeFileAtomically(paths.script, UpdateInstaller::script(paths).toUtf8(), 0700, TemporarySweep::OwnFolder);
        script = paths.script;

        // The lock is held through the launch, so a cancel arriving now waits until `launched` is
        // set and then changes nothing.
        const std::lock_guard lock(run->mutex);
        // A cancel that came before the lock stops the launch; the catch below removes the
        // package, staging and script.
        if (run->cancelled)
            throw Cancelled();
        // A launcher that throws is caught below as a failure, and the package, staging and script
        // are removed.
        options.launchInstaller(paths.script);
        run->launched = true;
        return Outcome{Outcome::Launched, QString()};
    } catch (const Cancelled &) {
        // Cancelled is caught before std::exception, so a cancel is reported as cancelled rather
        // than as a failure.
        cleanUp();
        return Outcome{Outcome::Cancelled, QString::fromUtf8(kCancelled)};
    } catch (const std::exception &e) {
        cleanUp();
        return failed(userText(e));
    }
}

} // namespace zd
