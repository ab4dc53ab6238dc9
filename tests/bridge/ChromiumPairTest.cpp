// A real browser: a web page served from another local port must not learn the bridge token.
#include "support/BridgeServerSupport.h"

#include "bridge/InChromeServer.h"
#include "support/FakeHttpServer.h"
#include "support/TempHome.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace zd;
using namespace zd::test;

namespace {

// The page comes from a different local port than the bridge, so its synchronous XHR to /pair is a
// cross-origin request.
TEST(ChromiumPair, AWebPageCannotReadThePairRoute)
{
    const QString chromium = QStringLiteral("/usr/bin/chromium");
    // A missing binary fails the test rather than skipping it.
    ASSERT_TRUE(QFile::exists(chromium)) << "chromium is missing: scripts/setup installs it";
    ScopedTempHome home;
    InChromeServer server(anyPortConfig());
    server.start();
    ASSERT_TRUE(server.isRunning());

    // The page asks /pair synchronously while it loads and writes what it got into the page.
    const QByteArray pair = "http://127.0.0.1:" + QByteArray::number(server.port()) + "/pair";
    FakeHttpServer site;
    // The script writes either the status and body or the exception name into #out, so the dumped
    // DOM shows exactly what the page could read.
    FakeResponse page = FakeResponse::text(
        "<!doctype html><html><head><title>start</title></head><body><pre id=out>not run</pre><script>\n"
        "var out = document.getElementById('out');\n"
        "try {\n"
        "  var xhr = new XMLHttpRequest();\n"
        "  xhr.open('GET', '" +
        pair +
        "', false);\n"
        "  xhr.send();\n"
        "  out.textContent = 'status:' + xhr.status + ' body:' + xhr.responseText;\n"
        "} catch (e) {\n"
        "  out.textContent = 'error:' + e.name;\n"
        "}\n"
        "</script></body></html>");
    page.contentType = "text/html; charset=utf-8";
    site.reply("GET", "/", page);

    QTemporaryDir profile;
    ASSERT_TRUE(profile.isValid());
    QProcess browser;
    // --dump-dom prints the loaded page's DOM to standard output; a fresh temporary profile keeps
    // earlier runs from affecting this one.
    browser.start(chromium,
                  {"--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                   "--disable-background-networking", "--disable-component-update", "--disable-sync",
                   "--disable-dev-shm-usage", "--user-data-dir=" + profile.path(), "--dump-dom", site.url("/")});
    ASSERT_TRUE(browser.waitForFinished(90000)) << "chromium did not finish";
    const QString dom = QString::fromUtf8(browser.readAllStandardOutput());

    // At least one request shows the browser loaded the page; on failure its stderr is printed.
    EXPECT_GE(site.requestCount(), 1) << QString::fromUtf8(browser.readAllStandardError()).toStdString();
    // The page sees the 403 and the forbidden-origin body, not the pairing reply.
    EXPECT_TRUE(dom.contains("status:403 body:{\"error\":\"forbidden origin\",\"ok\":false}")) << dom.toStdString();
    // The token appears nowhere in what the page could show.
    EXPECT_FALSE(dom.contains(server.token()));
}

} // namespace
