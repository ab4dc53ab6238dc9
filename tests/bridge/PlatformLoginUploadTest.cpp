// The seller login and the listing-file upload end to end: the program's bridge server and
// client, with the Node.js stand-in playing the browser.
#include "bridge/InChromeEventLog.h"
#include "bridge/PlatformHosts.h"
#include "bridge/PlatformKnowledge.h"
#include "bridge/PlatformPageScripts.h"
#include "core/Paths.h"
#include "core/UserDefaults.h"
#include "support/ScriptedBrowser.h"
#include "support/TempHome.h"
#include "support/TestPrinters.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <deque>

using namespace zd;
using namespace zd::test;
using namespace std::chrono_literals;

namespace {

// These exact values are written to .env and then searched for in the call trace and the event log
// to show where they appear and where they are masked.
const QString kUser = QStringLiteral("seller@example.com");
const QString kPass = QStringLiteral("s3cret-Pa55");

// Parent directories are created first. The result is true only if every byte was written.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The browser: every page opens in the tab asked for (else tab 9) and shows the address opened
// unless `landed` says otherwise (one address per location.href, the last one kept).
struct Browser {
    // Each location.href check returns the front entry, which is popped only while more remain.
    // With {"a", "b"} the checks read "a", then "b", then "b" again.
    std::deque<QString> landed;
    QString opened;
    bool continueFails = false;
    QMap<QString, QString> typeFailures; // selector to the extension's error
    bool submitFails = false;
    // This is the value returned for any eval other than a location.href check, that is, the
    // upload script's answer.
    QJsonValue uploadAnswer = QStringLiteral("ok: file=1 filename=x");
    bool evalFails = false;

    // Any method not handled here fails with "unexpected <method>", so a stray call shows up in
    // the flow's result.
    ExtensionAnswer answer(const ExtensionCall &call)
    {
        const QString method = call.method;
        if (method == "open_url") {
            opened = call.params.value("url").toString();
            // The tab asked for is echoed back, and 9 is used otherwise. Tests that pass no tab
            // expect tabId 9.
            return {true, QJsonObject{{"tabId", call.params.contains("tabId") ? call.params.value("tabId") : 9},
                                      {"url", opened}}};
        }
        if (method == "eval" && call.expression() == "location.href") {
            QString href = opened;
            if (!landed.empty()) {
                href = landed.front();
                if (landed.size() > 1)
                    landed.pop_front();
            }
            return {true, QJsonObject{{"value", href}}};
        }
        if (method == "eval")
            return evalFails ? ExtensionAnswer::failure("script blocked")
                             : ExtensionAnswer{true, QJsonObject{{"value", uploadAnswer}}};
        if (method == "type") {
            const QString selector = call.params.value("selector").toString();
            if (typeFailures.contains(selector))
                return ExtensionAnswer::failure(typeFailures.value(selector));
            return {true, QJsonObject{{"typed", selector}, {"length", 1}}};
        }
        if (method == "click_by_text") {
            // Only the "Continue" click obeys continueFails. Every other text, such as the submit
            // button, obeys submitFails.
            const bool isContinue = call.params.value("text") == "Continue";
            if ((isContinue && continueFails) || (!isContinue && submitFails))
                return ExtensionAnswer::failure("no element with that text");
            return {true, QJsonObject{{"clicked", call.params.value("text")}, {"matchCount", 1}}};
        }
        return ExtensionAnswer::failure("unexpected " + method);
    }
};

class PlatformAccount : public TempHomeTest {
protected:
    void SetUp() override
    {
        // The install directory under the temporary home is stored as a setting, and each
        // project's .env is written beneath it.
        installDir_ = homeFile("projects");
        UserDefaults::standard().set(QStringLiteral("setup_install_dir"), installDir_);
        browser_ = std::make_unique<ScriptedBrowser>(ZD_SOURCE_DIR);
        ASSERT_EQ(browser_->problem(), "");
        ASSERT_TRUE(browser_->connectExtension());
        // All six duration fields are 0 ms and the last field is null.
        options_ = {0ms, 0ms, 0ms, 0ms, 0ms, 0ms, nullptr};
    }

    PlatformOutcome login(Platform platform, Browser &page, std::optional<qint64> tab = 4)
    {
        // The recorded calls are cleared so that trace() covers only this flow. serve() runs the
        // flow while answering each extension call through `page`.
        browser_->clearCalls();
        return browser_->serve([&](const ExtensionCall &call) { return page.answer(call); },
                               [&] {
                                   return PlatformKnowledge::sellerLogin(platform, browser_->client(), tab, installDir_,
                                                                         {}, options_);
                               });
    }

    PlatformOutcome upload(Platform platform, const QString &path, Browser &page, std::optional<qint64> tab = 4)
    {
        browser_->clearCalls();
        return browser_->serve(
            [&](const ExtensionCall &call) { return page.answer(call); },
            [&] { return PlatformKnowledge::uploadCSV(platform, path, browser_->client(), tab, {}, options_); });
    }

    // The calls as short lines: "open_url <url> in <tab>", "eval <expression or 'script'>",
    // "type <selector>=<text> submit=<bool>", "click_by_text <text>".
    QStringList trace() const
    {
        // A click_by_text gets " +extra" when its params are not exactly two keys.
        QStringList lines;
        for (const ExtensionCall &call : browser_->calls()) {
            const QJsonObject p = call.params;
            if (call.method == "open_url")
                lines << "open_url " + p.value("url").toString() +
                             (p.contains("tabId") ? " in " + QString::number(p.value("tabId").toInteger()) : QString());
            else if (call.method == "eval")
                lines << "eval " +
                             (call.expression() == "location.href" ? call.expression() : QStringLiteral("script"));
            else if (call.method == "type")
                lines << "type " + p.value("selector").toString() + "=" + p.value("text").toString() +
                             " submit=" + (p.value("submit").toBool() ? "true" : "false");
            else if (call.method == "click_by_text")
                lines << "click_by_text " + p.value("text").toString() + (p.size() == 2 ? "" : " +extra");
            else
                lines << call.method;
        }
        return lines;
    }

    void writeAccount(const QString &project, const QByteArray &env)
    {
        ASSERT_TRUE(writeFile(installDir_ + "/" + project + "/.env", env));
    }

    QString installDir_;
    std::unique_ptr<ScriptedBrowser> browser_;
    PlatformKnowledge::Options options_;
};

TEST_F(PlatformAccount, SignsInWithTheProjectsAccount)
{
    // twoPages marks forms where the user field is followed by a "Continue" click and a second
    // address check before the password field.
    struct Case {
        Platform platform;
        const char *project;
        const char *userKey;
        const char *passKey;
        QString signIn;
        const char *userField;
        const char *passField;
        const char *submit;
        bool twoPages;
    };
    using H = PlatformHosts;
    const Case cases[] = {
        {Platform::ebay, "ebay", "EBAY_EMAIL", "EBAY_PASSWORD", H::https(H::kEbaySignIn, "/ws/eBayISAPI.dll?SignIn"),
         "#userid", "#pass", "Sign in", true},
        {Platform::amazon, "amazon", "AMAZON_EMAIL", "AMAZON_PASSWORD", H::https(H::kAmazonSellerCentral, "/ap/signin"),
         "#ap_email", "#ap_password", "Sign in", true},
        {Platform::etsy, "etsy", "ETSY_EMAIL", "ETSY_PASSWORD", H::https(H::kEtsyWeb, "/signin"),
         "#join_neu_email_field", "#join_neu_password_field", "Sign in", false},
        {Platform::aliexpress, "aliexpress", "AE_EMAIL", "AE_PASSWORD", H::https(H::kAliExpressLogin, "/"),
         "#fm-login-id", "#fm-login-password", "登录", false},
        {Platform::p1688, "1688_scrapper", "ALIBABA_1688_USERNAME", "ALIBABA_1688_PASSWORD",
         H::https(H::k1688Login, "/member/signin.htm"), "#fm-login-id", "#fm-login-password", "登录", false},
    };
    for (const Case &c : cases) {
        // The file has a comment line, a CRLF ending, spaces after "=" and a trailing tab, yet the
        // typed values must be exactly kUser and kPass.
        writeAccount(c.project, QByteArray("# account\n") + c.userKey + "=" + kUser.toUtf8() + "\r\n" + c.passKey +
                                    "=  " + kPass.toUtf8() + "\t\n");
        Browser page;
        page.continueFails = true; // a one-page form has no "Continue": that is no failure
        const PlatformOutcome outcome = login(c.platform, page);
        EXPECT_EQ(outcome.result, "✓ " + rawValue(c.platform) +
                                      " 登录流程已完成。请截图确认是否成功（可能遇到验证码、2FA 等需要人工干预）。");
        EXPECT_EQ(outcome.tabId, 4);
        // The address is checked before each field is typed, and neither field is submitted by
        // typing; the final click submits the form.
        QStringList expected{"open_url " + c.signIn + " in 4", "eval location.href",
                             QString("type ") + c.userField + "=" + kUser + " submit=false"};
        if (c.twoPages)
            expected << "click_by_text Continue";
        expected << "eval location.href" << QString("type ") + c.passField + "=" + kPass + " submit=false"
                 << QString("click_by_text ") + c.submit;
        EXPECT_EQ(trace(), expected) << c.project;
    }
}

TEST_F(PlatformAccount, TypesNothingOnAForeignSignInPage)
{
    writeAccount("ebay", "EBAY_EMAIL=" + kUser.toUtf8() + "\nEBAY_PASSWORD=" + kPass.toUtf8() + "\n");
    // Each landing address fails the check and is named by host in the error. A plain-http address
    // is refused even with a matching host, and a page with no host is reported with a fixed
    // placeholder.
    const std::pair<std::deque<QString>, QString> cases[] = {
        {{"https://evil.example/ws/eBayISAPI.dll?SignIn"}, "evil.example"},
        {{"http://signin.ebay.com/ws/eBayISAPI.dll?SignIn"}, "signin.ebay.com"}, // not https
        {{"about:blank"}, "未知"},
    };
    for (const auto &[landed, host] : cases) {
        Browser page;
        page.landed = landed;
        const PlatformOutcome outcome = login(Platform::ebay, page);
        EXPECT_EQ(outcome.result, "Error: ebay 登录页地址不符 (" + host + ") — 已停止，未输入凭据。");
        EXPECT_EQ(outcome.tabId, 4);
        EXPECT_FALSE(browser_->methods().contains("type")) << host.toStdString();
    }

    // The second page went somewhere else: the password is not typed.
    Browser drifting;
    // The first check passes and the user field is typed. The second check fails, so exactly one
    // type call is made and the password never appears.
    drifting.landed = {"https://www.ebay.com/signin/s", "https://phish.example/x"};
    const PlatformOutcome outcome = login(Platform::ebay, drifting);
    EXPECT_EQ(outcome.result, "Error: ebay 登录页地址不符 (phish.example) — 已停止，未输入凭据。");
    EXPECT_EQ(browser_->methods().count("type"), 1);
    EXPECT_FALSE(trace().join('\n').contains(kPass));
}

TEST_F(PlatformAccount, MissingOrUnusableCredentialsFillNothing)
{
    // Each file is refused: spaces around the key, an export prefix, a commented line, an empty or
    // blank value, a lower-case key, or a missing password.
    const char *const envs[] = {
        nullptr, // no file
        "EBAY_EMAIL = a@b.c\nEBAY_PASSWORD=x\n",
        "EBAY_EMAIL=a@b.c\nEBAY_PASSWORD =x\n",
        "export EBAY_EMAIL=a@b.c\nEBAY_PASSWORD=x\n",
        "# EBAY_EMAIL=a@b.c\nEBAY_PASSWORD=x\n",
        "EBAY_EMAIL=\nEBAY_PASSWORD=x\n",
        "EBAY_EMAIL=   \nEBAY_PASSWORD=x\nEBAY_EMAIL=a@b.c\n", // the first matching line wins
        "EBAY_EMAIL=a@b.c\n",                                  // the user alone: no half-filled form
        "EBAY_EMAIL=\"\"\nEBAY_PASSWORD=x\n",                  // an empty pair of quotes
        "EBAY_EMAIL=a@b.c\nEBAY_PASSWORD=''\n",
        "ebay_email=a@b.c\nEBAY_PASSWORD=x\n",
    };
    for (const char *env : envs) {
        // The file is removed first so that each case starts from its own file, or from none.
        QFile::remove(installDir_ + "/ebay/.env");
        if (env)
            writeAccount("ebay", env);
        Browser page;
        const PlatformOutcome outcome = login(Platform::ebay, page);
        EXPECT_EQ(outcome.result,
                  "Error: ebay 凭据未配置 — 请在 " + installDir_ + "/ebay/.env 中填写 EBAY_EMAIL 和 EBAY_PASSWORD 后重试。")
            << (env ? env : "none");
        EXPECT_EQ(outcome.tabId, std::nullopt);
        // No extension call is made at all, so credentials are checked before the browser is
        // touched.
        EXPECT_TRUE(browser_->calls().isEmpty());
    }
}

TEST_F(PlatformAccount, AValueInQuotesIsTypedWithoutThem)
{
    // Both double and single quotes around a value are stripped before typing.
    writeAccount("ebay", "EBAY_EMAIL=\"" + kUser.toUtf8() + "\"\nEBAY_PASSWORD='" + kPass.toUtf8() + "'\n");
    Browser page;
    const PlatformOutcome outcome = login(Platform::ebay, page);
    EXPECT_TRUE(outcome.result.startsWith("✓ ebay ")) << outcome.result.toStdString();
    const QStringList typed = trace().filter("type ");
    EXPECT_EQ(typed, (QStringList{"type #userid=" + kUser + " submit=false", "type #pass=" + kPass + " submit=false"}));
}

TEST_F(PlatformAccount, FailuresStopAtTheirStepAndNeverShowTheAccount)
{
    writeAccount("amazon", "AMAZON_EMAIL=" + kUser.toUtf8() + "\nAMAZON_PASSWORD=" + kPass.toUtf8() + "\n");
    Browser noUserField;
    noUserField.typeFailures["#ap_email"] = "no element";
    EXPECT_EQ(login(Platform::amazon, noUserField).result,
              "Error: 用户名字段定位失败 (#ap_email) — 平台可能更新了登录页。请手动登录后再调用 platform_go。");

    // An error that echoes what was being typed is shown without it.
    Browser noPassField;
    // The extension error contains both account values. The result must show them as "***".
    noPassField.typeFailures["#ap_password"] = "cannot type " + kPass + " for " + kUser;
    EXPECT_EQ(login(Platform::amazon, noPassField).result,
              "Error: 密码字段定位失败 (#ap_password) — type 调用失败：cannot type *** for ***");

    Browser noButton;
    noButton.submitFails = true;
    // With no tab given, the result reports tab 9 from the open_url answer.
    const PlatformOutcome outcome = login(Platform::amazon, noButton, std::nullopt);
    EXPECT_EQ(outcome.result, "Error: 登录按钮点击失败 — click_by_text 调用失败：no element with that text");
    EXPECT_EQ(outcome.tabId, 9);

    // The event log records the type call but must contain neither account value.
    QFile log(InChromeEventLog::path());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray lines = log.readAll();
    EXPECT_TRUE(lines.contains("rpc type"));
    EXPECT_FALSE(lines.contains(kPass.toUtf8()));
    EXPECT_FALSE(lines.contains(kUser.toUtf8()));
}

QString downloads(const QString &name)
{
    return Paths::downloadsDir() + "/" + name;
}

// The file inside an upload script, decoded from its Base64 text.
QByteArray fileIn(const QString &script)
{
    // The offset 6 is the length of "atob('". The text up to the next "')" is decoded.
    const qsizetype start = script.indexOf("atob('") + 6;
    return QByteArray::fromBase64(script.mid(start, script.indexOf("')", start) - start).toLatin1());
}

TEST_F(PlatformAccount, UploadsAFileJustUnderTheLimitWhole)
{
    // 11 MB of script through the stand-in: limits that only end a hung call.
    browser_.reset();
    // This browser uses the long-call server and client settings, so the large script is not cut
    // off.
    browser_ = std::make_unique<ScriptedBrowser>(ZD_SOURCE_DIR, ScriptedBrowser::longCallServerConfig(),
                                                 ScriptedBrowser::longCallClientOptions());
    ASSERT_EQ(browser_->problem(), "");
    ASSERT_TRUE(browser_->connectExtension());

    QByteArray content(PlatformKnowledge::kUploadLimit - 1, Qt::Uninitialized);
    // The fixed seed 7 makes the file content the same on every run.
    QRandomGenerator generator(7);
    generator.fillRange(reinterpret_cast<quint32 *>(content.data()), content.size() / 4);
    const QString path = downloads("ebay-export.csv");
    ASSERT_TRUE(writeFile(path, content));

    Browser page;
    page.uploadAnswer = "ok: file=1 filename=ebay-export.csv";
    const auto uploading = std::chrono::steady_clock::now();
    const PlatformOutcome outcome = upload(Platform::ebay, path, page);
    // The size is rounded down to whole KB: one byte under the limit shows as 8191 KB here, and
    // the limit itself as 8192 KB below.
    EXPECT_EQ(outcome.result, "✓ CSV 文件 `ebay-export.csv` (8191 KB) 已注入并提交到 ebay 上传页面。eBay 通常 1-2 "
                              "分钟处理完成；可调用 platform_go(platform=\"ebay\", task=\"reports\") 查看上传结果。")
        << "after " << std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - uploading).count()
        << " s";
    EXPECT_EQ(outcome.tabId, 4);
    EXPECT_EQ(trace(),
              (QStringList{"open_url " + PlatformHosts::https(PlatformHosts::kEbayWeb, "/sh/lst/import") + " in 4",
                           "eval script"}));
    ASSERT_EQ(browser_->calls().size(), 2);
    const QString script = browser_->calls()[1].expression();
    // The decoded file is compared with the bytes on disk to prove the script carried all of it.
    EXPECT_TRUE(fileIn(script) == content) << "the file did not arrive whole";
    EXPECT_EQ(script, PlatformPageScripts::ebayUpload("ebay-export.csv", content.toBase64(), "text/csv"));

    // One byte more is refused before anything is opened.
    ASSERT_TRUE(writeFile(path, content + "x"));
    // The file now has exactly the limit's size and is refused.
    EXPECT_EQ(upload(Platform::ebay, path, page).result,
              "Error: 文件过大 (8192 KB) — 上传 macro 限制 8 MB；请改用平台原生上传或拆分文件。");
    EXPECT_TRUE(browser_->calls().isEmpty());
}

TEST_F(PlatformAccount, UploadChoosesTheTypeAndThePageScript)
{
    // The type is chosen by extension regardless of case. A name "csv" with no dot gets the
    // generic type.
    const std::pair<QString, QString> names[] = {
        {"listing.CSV", "text/csv"},
        {"bulk.tsv", "text/tab-separated-values"},
        {"bulk.TXT", "text/tab-separated-values"},
        {"listing.xlsx", "application/octet-stream"},
        {"csv", "application/octet-stream"},
        {"it's \"odd\" \\ name\n.csv", "text/csv"}, // uploads like any other name
    };
    for (const auto &[name, type] : names) {
        ASSERT_TRUE(writeFile(downloads(name), "a,b\n"));
        Browser page;
        const PlatformOutcome outcome = upload(Platform::amazon, downloads(name), page);
        // A four-byte file shows as 0 KB because of the rounding down.
        EXPECT_TRUE(outcome.result.startsWith("✓ CSV 文件 `" + name + "` (0 KB) 已注入并提交到 amazon 上传页面。"))
            << outcome.result.toStdString();
        ASSERT_EQ(browser_->calls().size(), 2);
        EXPECT_EQ(browser_->calls()[0].params.value("url"),
                  PlatformHosts::https(PlatformHosts::kAmazonSellerCentral, "/product-search/bulk"));
        EXPECT_EQ(browser_->calls()[1].expression(), PlatformPageScripts::amazonUpload(name, "YSxiCg==", type));
    }
    // The name is embedded as a script string literal, with its quotes, backslash and line break
    // escaped.
    EXPECT_TRUE(PlatformPageScripts::amazonUpload("it's \"odd\" \\ name\n.csv", "", "")
                    .contains(R"(const name = "it's \"odd\" \\ name\n.csv";)"));

    // What the page script says.
    const QString path = downloads("listing.CSV");
    Browser failing;
    failing.uploadAnswer = "ERROR: file input not found — page may not be loaded";
    // The page script's text is passed into the error result.
    EXPECT_EQ(upload(Platform::ebay, path, failing).result,
              "Error: 上传失败 — ERROR: file input not found — page may not be loaded。请截图查看页面状态。");
    Browser blocked;
    blocked.evalFails = true;
    // A failed eval is reported as an injection failure, and the tab opened before it (9) is still
    // returned.
    const PlatformOutcome injection = upload(Platform::ebay, path, blocked, std::nullopt);
    EXPECT_EQ(injection.result, "Error: JS 注入失败: eval 调用失败：script blocked");
    EXPECT_EQ(injection.tabId, 9);
}

// Only regular files under the downloads folder or the platform's project folder are accepted.
TEST_F(PlatformAccount, UploadTakesOnlyRegularFilesFromTheTwoFolders)
{
    const QString inside = downloads("ok.csv");
    const QString project = installDir_ + "/amazon/out/ok.tsv";
    const QString outside = homeFile("elsewhere/secret.csv");
    const QString linked = downloads("link.csv");
    ASSERT_TRUE(writeFile(inside, "a\n") && writeFile(project, "a\n") && writeFile(outside, "a\n"));
    // The link has an allowed name but points outside the allowed folders, and it must be refused.
    ASSERT_TRUE(QFile::link(outside, linked));
    ASSERT_TRUE(QDir().mkpath(downloads("folder.csv")));
    // This file lands outside the downloads folder through "..".
    ASSERT_TRUE(writeFile(downloads("../escape.csv"), "a\n"));

    struct Case {
        Platform platform;
        QString path;
        QString result; // the start of the answer
    };
    const QString notAllowed = "Error: 文件不在允许的目录中: ";
    const QString refusal = " 暂不支持 CSV 上传 macro。Etsy 使用 API 直接创建 listing；AliExpress 已关闭。";
    const Case cases[] = {
        {Platform::ebay, inside, "✓ CSV 文件 `ok.csv`"},
        {Platform::ebay, project, "✓ CSV 文件 `ok.tsv`"},
        {Platform::ebay, outside, notAllowed + outside},
        {Platform::ebay, linked, notAllowed + linked},
        {Platform::ebay, downloads("folder.csv"), notAllowed + downloads("folder.csv")},
        {Platform::ebay, downloads("../escape.csv"), notAllowed + downloads("../escape.csv")},
        {Platform::ebay, "relative.csv", "Error: 文件不存在: relative.csv"},
        {Platform::ebay, downloads("none.csv"), "Error: 文件不存在: " + downloads("none.csv")},
        // The file is checked before the platform is refused.
        {Platform::etsy, downloads("none.csv"), "Error: 文件不存在: " + downloads("none.csv")},
        {Platform::etsy, outside, notAllowed + outside},
        {Platform::etsy, inside, "Error: etsy" + refusal},
        {Platform::aliexpress, inside, "Error: aliexpress" + refusal},
        {Platform::p1688, inside, "Error: 1688" + refusal},
    };
    for (const Case &c : cases) {
        Browser page;
        const PlatformOutcome outcome = upload(c.platform, c.path, page);
        EXPECT_TRUE(outcome.result.startsWith(c.result)) << outcome.result.toStdString();
        // For an error the whole text must match, no tab is given and no extension call is made.
        if (c.result.startsWith("Error: ")) {
            EXPECT_EQ(outcome.result, c.result);
            EXPECT_EQ(outcome.tabId, std::nullopt);
            EXPECT_TRUE(browser_->calls().isEmpty());
        }
    }
}

} // namespace
