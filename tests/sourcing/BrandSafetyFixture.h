#pragma once

// Shared by the tests of the brand prefilter and the brand-safety auto-verification: a real
// store on a temporary home, a progress collector, and a snapshot of every table.

#include "core/Paths.h"
#include "core/store/ZadodeduvDB.h"
#include "support/TempHome.h"
#include "support/Utf8.h"
#include "tasks/TaskMacro.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

namespace zd::test {

class BrandSafetyFixture : public TempHomeTest {
protected:
    void SetUp() override { db = std::make_unique<ZadodeduvDB>(Paths::databaseFile()); }

    void sql(const QString &statement) { db->runSQL(statement); }

    // brand_list row: English name, Chinese name (may be empty), aliases JSON (may be empty),
    // active flag.
    void addBrand(const QString &en, const QString &zh = {}, const QString &aliases = {}, int active = 1)
    {
        static int next = 0;
        sql(QStringLiteral(
                "INSERT INTO brand_list (brand_name_en, brand_name_zh, aliases, active, category) VALUES (") +
            ZadodeduvDB::escape(en) + QStringLiteral(", ") + nullable(zh) + QStringLiteral(", ") + nullable(aliases) +
            QStringLiteral(", ") + QString::number(active) + QStringLiteral(", 'c") + QString::number(++next) +
            QStringLiteral("')"));
    }

    static QString nullable(const QString &text)
    {
        return text.isNull() ? QStringLiteral("NULL") : ZadodeduvDB::escape(text);
    }

    // Every row of every table, to show that a run wrote nothing.
    std::map<QString, Rows> snapshot()
    {
        std::map<QString, Rows> tables;
        for (const Row &t :
             db->query(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"))) {
            const QString name = *t.string(QStringLiteral("name"));
            tables[name] = db->query(QStringLiteral("SELECT * FROM \"") + name + QStringLiteral("\""));
        }
        return tables;
    }

    QStringList tableNames()
    {
        QStringList names;
        for (const auto &[name, rows] : snapshot())
            names << name;
        return names;
    }

    TaskResult run(const TaskMacro &macro, const QVariantMap &args = {}, std::stop_token stop = {})
    {
        progress.clear();
        return macro.run(
            args, [this](const TaskProgress &p) { progress.push_back(p); }, stop);
    }

    std::unique_ptr<ZadodeduvDB> db;
    std::vector<TaskProgress> progress;
};

// "(current, total, message)" lines, for comparing progress reports in one expectation.
inline QStringList progressLines(const std::vector<TaskProgress> &reports)
{
    QStringList lines;
    for (const TaskProgress &p : reports)
        lines << QString::number(p.current) + QLatin1Char(',') + QString::number(p.total) + QLatin1Char(',') +
                     p.message;
    return lines;
}

// A dry run and the real run after it on the same data: the same counts and metrics but for
// the dry-run flag.
inline void expectSameOutcome(const TaskResult &dry, const TaskResult &live)
{
    EXPECT_EQ(dry.succeeded, live.succeeded);
    EXPECT_EQ(dry.failed, live.failed);
    QVariantMap dryMetrics = dry.metrics;
    EXPECT_EQ(dryMetrics.take(QStringLiteral("dry_run")), QVariant(true));
    QVariantMap liveMetrics = live.metrics;
    EXPECT_EQ(liveMetrics.take(QStringLiteral("dry_run")), QVariant(false));
    EXPECT_EQ(dryMetrics, liveMetrics);
}

} // namespace zd::test

// Readable failure messages for Qt texts in gtest expectations.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}
inline void PrintTo(const QStringList &l, std::ostream *os)
{
    *os << '[' << l.join(QStringLiteral(" ; ")).toStdString() << ']';
}
QT_END_NAMESPACE
