// The seller login and the listing-file upload: PlatformKnowledge::sellerLogin and uploadCSV.
#include "bridge/PlatformKnowledge.h"

#include "bridge/InChromeClient.h"
#include "bridge/PlatformHosts.h"
#include "bridge/PlatformPageScripts.h"
#include "bridge/PlatformSteps.h"
#include "core/Paths.h"
#include "core/env/ProjectEnvFiles.h"
#include "core/text/Text.h"

#include <QFileInfo>
#include <QUrl>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zd {

using namespace platform_steps;

namespace {

// The answer both shortcuts give when the bridge reports the extension is not ready. The
// "DIRECT_ANSWER:" prefix marks text the user must act on, and no tab comes with it.
const QString kNotConnected = QStringLiteral(
    "DIRECT_ANSWER:⚠️ Zadodeduv in Chrome 扩展未连接。请先在 Chrome 中启用扩展，然后重试。");

// One platform's sign-in page: its address, the CSS selectors of the user and password inputs, and
// the visible text of the button that submits the form.
struct LoginConfig {
    QString url;
    QString userSel;
    QString passSel;
    QString submitText;
};

// Each enumerator has its own case, so the empty config after the switch is reached only for a
// value outside the enumeration. AliExpress and 1688 share field selectors but open different
// sign-in hosts.
LoginConfig loginConfig(Platform platform)
{
    using H = PlatformHosts;
    switch (platform) {
    case Platform::ebay:
        return {H::https(H::kEbaySignIn, QStringLiteral("/ws/eBayISAPI.dll?SignIn")), QStringLiteral("#userid"),
                QStringLiteral("#pass"), QStringLiteral("Sign in")};
    case Platform::amazon:
        return {H::https(H::kAmazonSellerCentral, QStringLiteral("/ap/signin")), QStringLiteral("#ap_email"),
                QStringLiteral("#ap_password"), QStringLiteral("Sign in")};
    case Platform::etsy:
        return {H::https(H::kEtsyWeb, QStringLiteral("/signin")), QStringLiteral("#join_neu_email_field"),
                QStringLiteral("#join_neu_password_field"), QStringLiteral("Sign in")};
    case Platform::aliexpress:
        return {H::https(H::kAliExpressLogin, QStringLiteral("/")), QStringLiteral("#fm-login-id"),
                QStringLiteral("#fm-login-password"), QStringLiteral("登录")};
    case Platform::p1688:
        return {H::https(H::k1688Login, QStringLiteral("/member/signin.htm")), QStringLiteral("#fm-login-id"),
                QStringLiteral("#fm-login-password"), QStringLiteral("登录")};
    }
    return {};
}

// The account values as read from the .env file. They are typed into the page and masked out of
// later error texts.
struct Credentials {
    QString user;
    QString pass;
};

// Where the platform's account lives: its task project's .env and the two keys in it.
struct CredentialSource {
    // Appended to the install directory as it is, so it begins with a slash: installDir "/opt/z"
    // gives "/opt/z/ebay/.env".
    const char *file;
    const char *userKey;
    const char *passKey;
};

// The 1688 account lives in a project folder whose name differs from the platform's, and
// AliExpress uses the "AE_" key prefix.
CredentialSource credentialSource(Platform platform)
{
    switch (platform) {
    case Platform::ebay:
        return {"/ebay/.env", "EBAY_EMAIL", "EBAY_PASSWORD"};
    case Platform::amazon:
        return {"/amazon/.env", "AMAZON_EMAIL", "AMAZON_PASSWORD"};
    case Platform::etsy:
        return {"/etsy/.env", "ETSY_EMAIL", "ETSY_PASSWORD"};
    case Platform::aliexpress:
        return {"/aliexpress/.env", "AE_EMAIL", "AE_PASSWORD"};
    case Platform::p1688:
        return {"/1688_scrapper/.env", "ALIBABA_1688_USERNAME", "ALIBABA_1688_PASSWORD"};
    }
    return {};
}

// The account in the platform's task project settings; nothing unless both values are there.
std::optional<Credentials> credentials(Platform platform, const QString &installDir)
{
    const CredentialSource source = credentialSource(platform);
    const QString path = installDir + QLatin1String(source.file);
    // An unreadable or absent file ends here with nothing. The caller then gives the same refusal
    // as for absent keys.
    const std::optional<QString> text = ProjectEnvFiles::readText(path);
    if (!text)
        return std::nullopt;
    std::optional<QString> user = ProjectEnvFiles::valueIn(*text, QString::fromLatin1(source.userKey));
    std::optional<QString> pass = ProjectEnvFiles::valueIn(*text, QString::fromLatin1(source.passKey));
    // Both keys are required. One without the other yields nothing, so the login never types a
    // partial account.
    if (!user || !pass)
        return std::nullopt;
    return Credentials{*user, *pass};
}

// No screen of the program edits the marketplace accounts: the refusal names the file and
// keys the seller fills in.
QString missingCredentials(Platform platform, const QString &installDir)
{
    const CredentialSource source = credentialSource(platform);
    // Built from the same CredentialSource as credentials(), so the path and key names in the
    // refusal match what was looked up.
    return QStringLiteral("Error: ") + rawValue(platform) + QStringLiteral(" 凭据未配置 — 请在 ") + installDir +
           QLatin1String(source.file) + QStringLiteral(" 中填写 ") + QLatin1String(source.userKey) +
           QStringLiteral(" 和 ") + QLatin1String(source.passKey) + QStringLiteral(" 后重试。");
}

// A bridge failure's text with the account's values masked, should the page have echoed them.
QString withoutAccount(QString text, const Credentials &account)
{
    // The password is masked first. With user "bob" and password "bob123", masking the user first
    // would leave "***123" in the text, while this order yields "***". Empty values are skipped.
    for (const QString &value : {account.pass, account.user})
        if (!value.isEmpty())
            text.replace(value, QStringLiteral("***"));
    return text;
}

// Before anything is typed: the tab must show https on the sign-in host or a host of the same
// marketplace. The host it shows otherwise.
std::optional<QString> foreignSignInHost(InChromeClient &chrome, qint64 tabId, const QString &signInHost,
                                         std::stop_token stop)
{
    // When the page cannot be read, or location.href is not a string, the address and its host are
    // empty. The check then fails with a placeholder host instead of letting typing go on.
    const std::optional<QJsonValue> href = evaluate(chrome, tabId, QStringLiteral("location.href"), stop);
    const QUrl address(href && href->isString() ? href->toString() : QString());
    const QString host = text::lower(address.host());
    if (address.scheme() == QLatin1String("https") && !host.isEmpty() &&
        (host == signInHost || PlatformKnowledge::sharePlatformBrand(signInHost, host)))
        return std::nullopt;
    return host.isEmpty() ? QStringLiteral("未知") : host;
}

// Chosen by the lower-cased extension only, so "Items.CSV" gives text/csv. Both .tsv and .txt are
// sent as tab-separated, and anything else as a generic binary type.
QString mimeTypeFor(const QString &fileName)
{
    const QString lowered = text::lower(fileName);
    if (lowered.endsWith(QLatin1String(".csv")))
        return QStringLiteral("text/csv");
    if (lowered.endsWith(QLatin1String(".tsv")) || lowered.endsWith(QLatin1String(".txt")))
        return QStringLiteral("text/tab-separated-values");
    return QStringLiteral("application/octet-stream");
}

// Whether `path` (resolved) lies inside the folder `root` (resolved); a missing root, or one
// that resolves to "/", holds nothing.
bool isInside(const QString &path, const QString &root)
{
    if (root.isEmpty())
        return false;
    // The root is resolved the same way the caller resolved the path, so both sides compare as
    // canonical paths. A root that does not exist resolves to empty.
    const QString resolvedRoot = QFileInfo(root).canonicalFilePath();
    if (resolvedRoot.isEmpty() || resolvedRoot == QLatin1String("/"))
        return false;
    // The trailing slash rules out look-alike prefixes: with root "/home/s/Downloads",
    // "/home/s/Downloads2/a.csv" is outside, and the root itself is not inside itself.
    return path.startsWith(resolvedRoot + QLatin1Char('/'));
}

// The listing file, opened at its resolved path without following a link swapped in since.
// Its bytes are read only from a regular file below the upload limit; `readable` is false when
// it could not be opened or read whole.
struct ListingFile {
    // Empty unless the file was regular, under the limit and read; it holds only the bytes
    // actually read.
    QByteArray bytes;
    qint64 size = 0;
    // Also true when the file was skipped as non-regular or too large, so the caller can tell
    // those refusals apart from a read failure.
    bool readable = false;
    bool regular = false;
};

ListingFile readListingFile(const QString &resolved)
{
    ListingFile file;
    // O_NONBLOCK keeps the open from waiting on a FIFO placed at that path. The fstat check below
    // then rejects it as not regular.
    const int fd = ::open(QFile::encodeName(resolved).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return file;
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        ::close(fd);
        return file;
    }
    file.regular = S_ISREG(info.st_mode);
    file.size = info.st_size;
    // Nothing is read from such files. The caller refuses them by the regular flag or by the size.
    if (!file.regular || file.size >= PlatformKnowledge::kUploadLimit) {
        file.readable = true;
        ::close(fd);
        return file;
    }
    // Sized from fstat. If the file shrinks while it is read, read returns 0, the loop ends early
    // and readable stays false.
    file.bytes.resize(file.size);
    qint64 done = 0;
    while (done < file.size) {
        const ssize_t n = ::read(fd, file.bytes.data() + done, size_t(file.size - done));
        // A read interrupted by a signal is retried; any other error, or end of file, stops the
        // loop.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    ::close(fd);
    file.readable = done == file.size;
    // Drops the unread tail, so bytes never carries zero padding past what was read.
    file.bytes.truncate(done);
    return file;
}

} // namespace

// Order of steps: extension check, then the account, so an absent .env never opens a page. Then
// the page, a wait, a host check, the user field, the optional Continue, a second host check, the
// password and the sign-in click. Error texts from the password step onward are masked with
// withoutAccount.
PlatformOutcome PlatformKnowledge::sellerLogin(Platform platform, InChromeClient &chrome,
                                               std::optional<qint64> currentTabId, const QString &installDir,
                                               std::stop_token stop, const Options &options)
{
    if (!extensionReady(chrome, stop))
        return {kNotConnected, std::nullopt};
    const LoginConfig config = loginConfig(platform);
    const std::optional<Credentials> account = credentials(platform, installDir);
    if (!account)
        return {missingCredentials(platform, installDir), std::nullopt};

    qint64 tabId = 0;
    try {
        // When currentTabId is given, the bridge may open the sign-in page in the conversation's
        // tab. The tab it reports is the one returned from here on.
        tabId = chrome.openUrl(config.url, currentTabId, stop).tabId;
    } catch (const std::exception &e) {
        return {QStringLiteral("Error: 打开登录页失败 — ") + userText(e), std::nullopt};
    }
    // stop only ends this wait early; the host checks and typing still run afterwards.
    pause(options.loginPageWait, stop);

    // The host named by the config's own address, lower-cased to compare with the host read from
    // the tab.
    const QString signInHost = text::lower(QUrl(config.url).host());
    // Captures tabId by reference, so the outcome carries the tab that was opened.
    const auto foreignPage = [&](const QString &host) {
        return PlatformOutcome{QStringLiteral("Error: ") + rawValue(platform) + QStringLiteral(" 登录页地址不符 (") +
                                   host + QStringLiteral(") — 已停止，未输入凭据。"),
                               tabId};
    };

    if (const std::optional<QString> host = foreignSignInHost(chrome, tabId, signInHost, stop))
        return foreignPage(*host);
    try {
        chrome.type(tabId, config.userSel, account->user, false, stop);
    } catch (const std::exception &) {
        // The username failure carries only the selector, not the bridge's error text.
        return {QStringLiteral("Error: 用户名字段定位失败 (") + config.userSel +
                    QStringLiteral(") — 平台可能更新了登录页。请手动登录后再调用 platform_go。"),
                tabId};
    }

    // eBay and Amazon ask for the password on a second page.
    if (platform == Platform::ebay || platform == Platform::amazon) {
        try {
            chrome.clickByText(tabId, QStringLiteral("Continue"), std::nullopt, std::nullopt, std::nullopt, stop);
        } catch (const std::exception &) {
            // Best effort: a one-page form has no such button.
        }
        // The wait runs even when no button was clicked, giving a second page time to load.
        pause(options.loginContinueWait, stop);
    }

    // Checked again because the Continue click may have navigated. The password is typed only on a
    // page that still passes the host rule.
    if (const std::optional<QString> host = foreignSignInHost(chrome, tabId, signInHost, stop))
        return foreignPage(*host);
    try {
        chrome.type(tabId, config.passSel, account->pass, false, stop);
    } catch (const std::exception &e) {
        return {QStringLiteral("Error: 密码字段定位失败 (") + config.passSel + QStringLiteral(") — ") +
                    withoutAccount(userText(e), *account),
                tabId};
    }
    try {
        chrome.clickByText(tabId, config.submitText, std::nullopt, std::nullopt, std::nullopt, stop);
    } catch (const std::exception &e) {
        return {QStringLiteral("Error: 登录按钮点击失败 — ") + withoutAccount(userText(e), *account), tabId};
    }
    // After the click the shortcut only waits and returns; whether a captcha or 2FA page followed
    // is left for the user to check.
    pause(options.loginSubmitWait, stop);
    return {QStringLiteral("✓ ") + rawValue(platform) +
                QStringLiteral(" 登录流程已完成。请截图确认是否成功（可能遇到验证码、2FA 等需要人工干预）。"),
            tabId};
}

// Checks run in this order: extension, existence, allowed folder, readable regular file, size,
// then platform. An unsupported platform is therefore reported only after the file has passed. The
// bytes are read once here and travel as Base64 inside the page script.
PlatformOutcome PlatformKnowledge::uploadCSV(Platform platform, const QString &filePath, InChromeClient &chrome,
                                             std::optional<qint64> currentTabId, std::stop_token stop,
                                             const Options &options)
{
    if (!extensionReady(chrome, stop))
        return {kNotConnected, std::nullopt};
    const QFileInfo info(filePath);
    // An empty path and a path to nothing are both refused with no tab opened.
    if (filePath.isEmpty() || !info.exists())
        return {QStringLiteral("Error: 文件不存在: ") + filePath, std::nullopt};

    // Only listing files the program made or the seller put beside the task projects.
    const QString resolved = info.canonicalFilePath();
    // isFile follows links, so a link to a file is accepted as long as its resolved target lies in
    // an allowed folder.
    const bool allowed = info.isFile() && !resolved.isEmpty() &&
                         (isInside(resolved, Paths::downloadsDir()) || isInside(resolved, Paths::installDir()));
    if (!allowed)
        return {QStringLiteral("Error: 文件不在允许的目录中: ") + filePath, std::nullopt};

    // Opened at the resolved path, not at filePath, so the bytes come from the location the folder
    // test accepted.
    const ListingFile file = readListingFile(resolved);
    if (!file.readable)
        return {QStringLiteral("Error: 无法读取文件: ") + filePath, std::nullopt};
    // A non-regular file gets the same answer as a file outside the allowed folders.
    if (!file.regular)
        return {QStringLiteral("Error: 文件不在允许的目录中: ") + filePath, std::nullopt};
    // Whole kibibytes, rounded down: a 1,500-byte file reports 1 KB.
    const QString kib = QString::number(file.size / 1024);
    // The limit is exclusive, so a file of exactly 8,388,608 bytes is refused.
    if (file.size >= kUploadLimit)
        return {QStringLiteral("Error: 文件过大 (") + kib +
                    QStringLiteral(" KB) — 上传 macro 限制 8 MB；请改用平台原生上传或拆分文件。"),
                std::nullopt};

    const QString fileName = info.fileName();
    const QString mimeType = mimeTypeFor(fileName);
    QString page;
    if (platform == Platform::ebay)
        page = PlatformHosts::https(PlatformHosts::kEbayWeb, QStringLiteral("/sh/lst/import"));
    else if (platform == Platform::amazon)
        page = PlatformHosts::https(PlatformHosts::kAmazonSellerCentral, QStringLiteral("/product-search/bulk"));
    else
        return {QStringLiteral("Error: ") + rawValue(platform) +
                    QStringLiteral(" 暂不支持 CSV 上传 macro。Etsy 使用 API 直接创建 listing；AliExpress 已关闭。"),
                std::nullopt};

    qint64 tabId = 0;
    try {
        tabId = chrome.openUrl(page, currentTabId, stop).tabId;
    } catch (const std::exception &e) {
        return {QStringLiteral("Error: 打开上传页失败: ") + userText(e), std::nullopt};
    }
    pause(options.uploadPageWait, stop);

    // Base64 grows the data by a third, so a file just under the limit becomes about 11 MB of
    // script text.
    const QByteArray base64 = file.bytes.toBase64();
    const QString script = platform == Platform::ebay ? PlatformPageScripts::ebayUpload(fileName, base64, mimeType)
                                                      : PlatformPageScripts::amazonUpload(fileName, base64, mimeType);
    QVariant value;
    try {
        value = chrome.eval(tabId, script, stop);
    } catch (const std::exception &e) {
        return {QStringLiteral("Error: JS 注入失败: ") + userText(e), tabId};
    }
    // Only a string result starting with "ERROR:" counts as failure. Any other value, including a
    // non-string or an empty result, leads to the success answer.
    const QString answer = value.typeId() == QMetaType::QString ? value.toString() : QString();
    if (answer.startsWith(QLatin1String("ERROR:")))
        return {QStringLiteral("Error: 上传失败 — ") + answer + QStringLiteral("。请截图查看页面状态。"), tabId};
    pause(options.uploadDoneWait, stop);
    return {QStringLiteral("✓ CSV 文件 `") + fileName + QStringLiteral("` (") + kib +
                QStringLiteral(" KB) 已注入并提交到 ") + rawValue(platform) +
                QStringLiteral(" 上传页面。eBay 通常 1-2 分钟处理完成；可调用 platform_go(platform=\"ebay\", "
                               "task=\"reports\") 查看上传结果。"),
            tabId};
}

} // namespace zd
