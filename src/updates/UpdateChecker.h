#pragma once

#include "updates/ReleaseSignature.h"

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace zd {

// What the update site says about the newest release.
struct VersionDocument {
    QString version = QStringLiteral("0.0.0"); // "version", dotted decimal parts
    QString notes;                             // "notes", plain text that may hold web addresses
    QString downloadUrl;                       // "download_url", the package (a zip archive)
    std::optional<QString> sha256;             // "sha256" in lower case; nothing unless 64 hex digits
    // "signature": the base64 of the Ed25519 signature of the release statement (version and
    // sha256, see ReleaseSignature::releaseStatement), decoded; nothing when missing or not a
    // text (a text that does not decode gives empty bytes, which no key accepts).
    std::optional<QByteArray> signature;

    // A member that is missing or not a text takes its default (`defaultDownloadUrl` for the
    // package). Nothing when the body is not a JSON object.
    static std::optional<VersionDocument> parse(const QByteArray &body, const QString &defaultDownloadUrl);
};

// The self-updater. checkForUpdates() reads the version document of the update site and
// offers a newer release; installUpdate() downloads its package (a zip holding a newer
// `zadodeduv` executable) with progress, checks its sha256, unpacks the executable next to the
// running one, starts an installer script that swaps the two once this process has ended,
// and ends the process.
//
// Nothing runs that the holder of the release key did not sign, and nothing older than what
// runs: the document and the package come only over https from `downloadSite` (no redirects)
// with a 2xx status. Before the download starts, the document's signature must hold for its
// version and sha256 under the release key, and that signed version must be newer than the
// running one; before anything of the package is unpacked, its bytes must match that sha256.
// Whoever controls the site alone can offer a version but not install one, nor bring back an
// older signed release. A build without a release key still checks and offers, but installs
// nothing.
//
// Lives on the GUI thread, like its state (announced by changed()); transfers run on workers.
// Install runs are numbered: a cancelled run's late results change nothing.
class UpdateChecker : public QObject {
    Q_OBJECT
public:
    static constexpr const char *kDownloadSite = "https://download.zadodeduv.com";
    static constexpr const char *kVersionPath = "/downloads/version.json";
    static constexpr const char *kDefaultPackagePath = "/downloads/Zadodeduv.zip";
    // The executable a package must hold, at its top or one folder down.
    static constexpr const char *kProgramName = "zadodeduv";

    // The status texts of an install run.
    static constexpr const char *kDownloading = "下载中...";
    static constexpr const char *kInvalidAddress = "更新地址无效";
    static constexpr const char *kDownloaded = "下载完成，准备安装...";
    static constexpr const char *kInstalling = "安装中，应用即将重启...";
    static constexpr const char *kCancelled = "已取消";
    static constexpr const char *kFailedPrefix = "安装失败: ";
    static constexpr const char *kMissingChecksum = "安装失败: 更新信息缺少 sha256 校验值";
    static constexpr const char *kMissingSignature = "安装失败: 更新信息缺少签名";
    static constexpr const char *kBadSignature = "安装失败: 更新包签名无效";
    static constexpr const char *kNotNewer = "安装失败: 更新包的版本不比当前版本新";
    static constexpr const char *kNotDottedDecimal = "安装失败: 更新包的版本号不是点分数字";
    static constexpr const char *kNoReleaseKey = "此版本不接收更新";

    // Why the last install run was refused, for the views to say in the user's language.
    enum class Refusal {
        None,
        NoReleaseKey, // this build was made without a release key
        NoSignature,  // the version document carries no signature
        BadSignature, // the signature does not hold for the offered version and sha256
        NotNewer,     // the signed version is not newer than the running one
        NotDottedDecimal, // the signed version is not dotted decimal (1.3.0-beta.1, v1.3.0)
    };

    struct Options {
        // Scheme, host and port the document and the package must come from.
        QString downloadSite = QString::fromLatin1(kDownloadSite);
        // Only tests set it: the one certificate authority trusted for the site.
        std::optional<QString> caFile;
        // The public half of the release key (raw, 32 bytes) that every package must be signed
        // with; by default the one built in. Empty or malformed: no install. Tests give their own.
        QByteArray releaseKey = ReleaseSignature::builtInKey();
        QString currentVersion = QStringLiteral(ZD_VERSION);
        // The executable an install replaces; empty: the running program's.
        QString programFile;
        // Where package and script go (0700); empty: "update" in the application data folder.
        QString workFolder;
        // The installer's log; empty: Library/Logs/Zadodeduv/update.log in the home folder.
        QString logFile;
        std::chrono::milliseconds checkTimeout{8000};
        std::chrono::milliseconds checkTotalTimeout{15000};
        std::chrono::milliseconds downloadTimeout{30000};
        std::chrono::milliseconds downloadTotalTimeout{600000};
        std::chrono::milliseconds quitDelay{800};
        // Starts the written installer script with this process's id; throws when it cannot.
        // Empty: bash, detached from this process.
        std::function<void(const QString &script)> launchInstaller;
        // Ends the program once the installer runs; empty: the process ends at once, status 0.
        std::function<void()> quit;
    };

    explicit UpdateChecker(Options options, QObject *parent = nullptr);
    UpdateChecker() : UpdateChecker(Options()) {}
    ~UpdateChecker() override;
    // The program's updater, made on first use (GUI thread) and kept.
    static UpdateChecker &shared();

    bool updateAvailable() const { return updateAvailable_; }
    const QString &latestVersion() const { return latestVersion_; }
    const QString &currentVersion() const { return currentVersion_; }
    const QString &releaseNotes() const { return releaseNotes_; }
    const QString &downloadURL() const { return downloadURL_; }
    bool isDownloading() const { return isDownloading_; }
    double downloadProgress() const { return downloadProgress_; }
    const QString &statusMessage() const { return statusMessage_; }
    qint64 bytesDownloaded() const { return bytesDownloaded_; }
    // Below 1 when the site announced no size.
    qint64 bytesTotal() const { return bytesTotal_; }
    Refusal refusal() const { return refusal_; }
    // False for a build without a release key: it offers versions but installs none.
    bool takesUpdates() const { return options_.releaseKey.size() == ReleaseSignature::kKeySize; }

    // The views withdraw the offer with false.
    void setUpdateAvailable(bool available);

    // Reads the version document and publishes it; offers the release when it is newer. Never
    // fails: a failed request is a console line, a body that is no JSON object changes nothing.
    // The future finishes after the outcome is published.
    QFuture<void> checkForUpdates();
    // One install run (ignored while one is downloading). The future finishes once the run has
    // failed, been cancelled or started the installer.
    QFuture<void> installUpdate();
    // Stops the running download. Once the installer has started it changes nothing: the
    // installer waits for this process to end and replaces the program anyway.
    void cancelDownload();

    // Digits in one or more parts joined by "." (1.4.2): the only versions offered or installed.
    static bool isDottedDecimal(const QString &version);
    // Whether `server` is a later version than `current`, both dotted decimal (false otherwise):
    // part by part as numbers, missing parts 0.
    static bool isNewer(const QString &server, const QString &current);
    // "下载中 5.0 / 10.0 MB", or "下载中 3.5 MB" when the size is not known (below 1).
    static QString progressText(qint64 written, qint64 total);

signals:
    void changed();

private:
    struct Run;
    struct Outcome;
    static Outcome runInstall(const std::shared_ptr<Run> &run, const Options &options, const QString &url,
                              const QString &sha256, QObject *receiver);
    void publishProgress(const std::shared_ptr<Run> &run);
    void publishDownloaded(const std::shared_ptr<Run> &run);
    void finishRun(quint64 number, const Outcome &outcome);
    bool isCurrent(const std::shared_ptr<Run> &run) const;
    void track(const QFuture<void> &work);

    Options options_;
    bool updateAvailable_ = false;
    QString latestVersion_;
    QString currentVersion_;
    QString releaseNotes_;
    QString downloadURL_;
    std::optional<QString> sha256_;
    std::optional<QByteArray> signature_;
    bool isDownloading_ = false;
    double downloadProgress_ = 0;
    QString statusMessage_;
    qint64 bytesDownloaded_ = 0;
    qint64 bytesTotal_ = 0;
    Refusal refusal_ = Refusal::None;

    std::shared_ptr<Run> run_;     // the latest install run
    QList<QFuture<void>> running_; // worker parts still running
};

} // namespace zd
