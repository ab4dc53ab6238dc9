#pragma once

// The developer harness (zd-dev) running one macro as a child process, for tests that end it
// part-way with SIGKILL and look at what it left behind.

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <chrono>

#include <csignal>

namespace zd::test {

// Starts `harness macro <macro> <json>`; the child inherits this process's environment (HOME).
inline void startHarnessMacro(QProcess &process, const QString &harness, const QString &macro, const QString &json)
{
    process.setProgram(harness);
    process.setArguments({QStringLiteral("macro"), macro, json});
    process.start();
    ASSERT_TRUE(process.waitForStarted());
}

// Reads the child's output until a progress line "progress <i>/<n> <word>..." with i at least
// `item`; false when the child ends first.
inline bool waitForHarnessProgress(QProcess &process, const QString &word, qint64 item)
{
    const QRegularExpression line(QStringLiteral(R"(^progress (\d+)/\d+ )") + QRegularExpression::escape(word));
    for (;;) {
        while (process.canReadLine()) {
            const QRegularExpressionMatch m = line.match(QString::fromUtf8(process.readLine()));
            if (m.hasMatch() && m.captured(1).toLongLong() >= item)
                return true;
        }
        if (process.state() != QProcess::Running)
            return false;
        process.waitForReadyRead(1000);
    }
}

// What a harness run printed: the size of its selection (its first "progress 0/<n>" line with
// n above 0) and its result line.
struct HarnessRun {
    qint64 selected = 0;
    qint64 succeeded = -1;
    qint64 failed = -1;
    QString summary;
    QVariantMap metrics;
};

inline HarnessRun harnessRun(const QByteArray &output)
{
    HarnessRun run;
    const QRegularExpression found(QStringLiteral(R"(^progress 0/(\d+) )"));
    for (const QByteArray &line : output.split('\n')) {
        const QString text = QString::fromUtf8(line);
        if (const QRegularExpressionMatch m = found.match(text); m.hasMatch() && run.selected == 0)
            run.selected = m.captured(1).toLongLong();
        if (!line.startsWith('{'))
            continue;
        const QJsonObject result = QJsonDocument::fromJson(line).object();
        run.succeeded = result.value(QStringLiteral("succeeded")).toInteger(-1);
        run.failed = result.value(QStringLiteral("failed")).toInteger(-1);
        run.summary = result.value(QStringLiteral("summary")).toString();
        run.metrics = result.value(QStringLiteral("metrics")).toObject().toVariantMap();
    }
    return run;
}

// Lets the child run on for `extra` (a busy wait: a sleep's wake-up is far coarser), then kills
// it with SIGKILL and waits for its end, which must be that kill.
inline void killHarnessAfter(QProcess &process, std::chrono::microseconds extra)
{
    for (const auto until = std::chrono::steady_clock::now() + extra; std::chrono::steady_clock::now() < until;) {
    }
    ::kill(static_cast<pid_t>(process.processId()), SIGKILL);
    ASSERT_TRUE(process.waitForFinished(60000));
    ASSERT_EQ(process.exitStatus(), QProcess::CrashExit);
}

} // namespace zd::test
