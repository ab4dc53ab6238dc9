#include "support/ChromiumPage.h"

#include "support/FakeHttpServer.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace zd::test {

namespace {

const QString kChromium = QStringLiteral("/usr/bin/chromium");

// Runs after the load event: evaluates each expression (indirect eval, global scope), awaits
// its value, and writes the results into the page base64-encoded, so the dumped DOM carries
// them unescaped. A value that JSON cannot carry becomes an error of its own.
//
// Chromium dumps the page when its virtual time runs out, and virtual time jumps ahead to the
// next timer whenever the page looks idle, also while a promise waits for the browser (reading
// a file, say). So a timer of 1 ms keeps ticking while the expressions run: virtual time moves
// in small steps until the results are written, and then jumps to the end at once.
QByteArray harness(const QStringList &expressions, std::chrono::milliseconds limit)
{
    QByteArray list = QJsonDocument(QJsonArray::fromStringList(expressions)).toJson(QJsonDocument::Compact);
    list.replace("<", "\\u003c"); // no "</script>" inside the script element
    return "\n<script>\n(() => {\n  const limit = " + QByteArray::number(qint64(limit.count())) +
           ";\n  const expressions = " + list + R"JS(;
  let running = true;
  const started = performance.now();
  const tick = () => {
    if (running && performance.now() - started < limit) setTimeout(tick, 1);
  };
  const run = async () => {
    tick();
    const results = [];
    for (const source of expressions) {
      let result;
      try {
        const value = await (0, eval)(source);
        const json = JSON.stringify(value === undefined ? null : value);
        result = { value: json === undefined ? null : JSON.parse(json) };
      } catch (e) {
        result = { error: String(e && e.message !== undefined ? e.message : e) };
      }
      results.push(result);
      document.documentElement.setAttribute('data-zd-done', results.length + '@' + Math.round(performance.now()));
    }
    const out = document.createElement('output');
    out.hidden = true;
    out.textContent = 'ZDRESULTS:' + btoa(unescape(encodeURIComponent(JSON.stringify(results)))) + ':END';
    document.documentElement.appendChild(out);
    running = false;
  };
  document.documentElement.setAttribute('data-zd-done', '0@' + Math.round(performance.now()));
  if (document.readyState === 'complete') run();
  else window.addEventListener('load', () => run());
})();
</script>
)JS";
}

} // namespace

ChromiumPage::ChromiumPage(QByteArray html) : html_(std::move(html)) {}

ChromiumPage ChromiumPage::fromFile(const QString &path)
{
    QFile file(path);
    ChromiumPage page(file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
    if (!file.isOpen())
        page.unreadable_ = QStringLiteral("cannot read the page ") + path;
    return page;
}

std::optional<QList<ChromiumPage::Result>> ChromiumPage::evaluate(const QStringList &expressions)
{
    problem_ = unreadable_;
    if (!problem_.isEmpty())
        return std::nullopt;
    if (!QFile::exists(kChromium)) {
        problem_ = QStringLiteral("chromium is missing: scripts/setup installs it");
        return std::nullopt;
    }
    FakeHttpServer site;
    FakeResponse response = FakeResponse::text(html_ + harness(expressions, limit_));
    response.contentType = "text/html; charset=utf-8";
    site.reply("GET", "/page", response);

    QTemporaryDir profile;
    // The virtual time budget is a day: the page's own limit ends the run long before.
    QProcess browser;
    browser.start(kChromium, {"--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                              "--disable-background-networking", "--disable-component-update", "--disable-sync",
                              "--disable-dev-shm-usage", "--user-data-dir=" + profile.path(),
                              "--virtual-time-budget=86400000", "--dump-dom", site.url("/page")});
    if (!browser.waitForFinished(180000)) {
        browser.kill();
        browser.waitForFinished();
        problem_ = QStringLiteral("chromium did not finish");
        return std::nullopt;
    }
    const QByteArray dom = browser.readAllStandardOutput();
    static const QRegularExpression marker(QStringLiteral("ZDRESULTS:([A-Za-z0-9+/=]*):END"));
    const QRegularExpressionMatch match = marker.match(QString::fromLatin1(dom));
    if (!match.hasMatch()) {
        problem_ = QStringLiteral("no results came back from the page (exit %1, page starts with: %2); chromium said: ")
                       .arg(browser.exitCode())
                       .arg(QString::fromUtf8(dom.left(300))) +
                   QString::fromUtf8(browser.readAllStandardError()).right(2000);
        return std::nullopt;
    }
    const QJsonArray reported = QJsonDocument::fromJson(QByteArray::fromBase64(match.captured(1).toLatin1())).array();
    QList<Result> results;
    for (const QJsonValue &item : reported) {
        const QJsonObject object = item.toObject();
        Result result;
        if (object.contains(QStringLiteral("error")))
            result.error = object.value(QStringLiteral("error")).toString();
        else
            result.value = object.value(QStringLiteral("value"));
        results << result;
    }
    if (results.size() != expressions.size()) {
        problem_ = QStringLiteral("the page reported %1 results for %2 expressions")
                       .arg(results.size())
                       .arg(expressions.size());
        return std::nullopt;
    }
    return results;
}

QJsonValue ChromiumPage::evaluate(const QString &expression)
{
    error_.reset();
    const std::optional<QList<Result>> results = evaluate(QStringList{expression});
    if (!results)
        return QJsonValue::Null;
    error_ = results->first().error;
    return results->first().value;
}

} // namespace zd::test
