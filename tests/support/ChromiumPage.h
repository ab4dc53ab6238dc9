#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace zd::test {

// A page in headless Chromium (/usr/bin/chromium, installed by scripts/setup) for testing the
// scripts the program runs in pages: the page's HTML is served from 127.0.0.1, and once it has
// loaded the expressions are evaluated in it one after the other, as the browser extension
// evaluates them (a promise is awaited), each seeing what the earlier ones did. No test
// framework inside, so benchmarks can use it too.
//
// Timers run on virtual time: a page that waits 3 seconds in setTimeout is done at once, while
// performance.now() still measures the real time that scripts take.
class ChromiumPage {
public:
    // What one expression gave.
    struct Result {
        QJsonValue value;             // its value as JSON (undefined and functions as null)
        std::optional<QString> error; // what it threw (its message), if it threw
    };

    // The page from its HTML text; the evaluation script goes after it.
    explicit ChromiumPage(QByteArray html);
    // A fixture page: the file's content.
    static ChromiumPage fromFile(const QString &path);

    // How much virtual time the expressions may take in all (their timers included); 10 minutes
    // unless set. Past it, no results come back.
    void setTimeLimit(std::chrono::milliseconds limit) { limit_ = limit; }

    // Loads the page and evaluates the expressions; one result each, or none at all with
    // problem() telling why (no Chromium, the browser failed, no report came back).
    std::optional<QList<Result>> evaluate(const QStringList &expressions);
    // One expression: its value, or null with problem() or the error set.
    QJsonValue evaluate(const QString &expression);

    const QString &problem() const { return problem_; }
    // The error of the last single-expression evaluate(), if it threw.
    const std::optional<QString> &error() const { return error_; }

private:
    QByteArray html_;
    QString unreadable_; // why the fixture could not be read
    std::chrono::milliseconds limit_{600000};
    QString problem_;
    std::optional<QString> error_;
};

} // namespace zd::test
