/*
 * Tests parseLogStats, which turns a task's log text and its task name into an ordered list of
 * key/value figures. The first test runs a table of logs through it, each row giving the exact
 * list expected, so every row checks both which figures appear and their order. The second test
 * feeds a single count line to each known task name to check which key the count figure gets. Keys
 * and values are Chinese literals, compared through the u8 helper.
 */
#include "gui/tasks/LogStats.h"

#include "support/Utf8.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace zd {
namespace {

using test::u8;
using Stats = std::vector<LogStat>;

// Builds an expected figure from two UTF-8 literals, so Chinese keys and values compare as
// QStrings with what parseLogStats returns.
LogStat stat(const char *key, const char *value)
{
    return {u8(key), u8(value)};
}

// One table row: a description printed when the row fails, the task name, the log text, and the
// figures expected in that order.
struct Case {
    const char *what;
    const char *task;
    QString log;
    Stats expected;
};

// Joins with a bare line feed and no trailing one, so a list of n lines makes a log that the
// parser counts as n lines.
QString lines(const QStringList &list)
{
    return list.join(QLatin1Char('\n'));
}

// The terminal escape sequence for red text. The error row uses it with and without the word, to
// show the escape and the spelling are both matched exactly.
const QString kRed = QStringLiteral("\x1b[31m");

// Each row's last figure is the line count, which is always present, even for an empty log.
TEST(LogStatsTest, FiguresOfTheLog)
{
    // Worked rows: discover with counts sums 4 + 6 = 10 and keeps the highest page, 3. Two counts
    // of 9223372036854775800 add past the qint64 maximum and clamp to 9223372036854775807. A count
    // of 99999999999999999999 cannot be read, so only the 2 is counted. The category and
    // search-term values fill one set: the repeated value is counted once, "bag" and the other
    // category add two, and the empty category adds nothing, giving 3.
    const Case cases[] = {
        {"an empty log is one line", "task4-translate", QString(), {stat("日志", "1行")}},
        {"the piece after the last line feed is a line", "x", QStringLiteral("a\nb\n"), {stat("日志", "3行")}},
        {"only the first count of a line, no blank, no sign",
         "task4-translate",
         lines({R"({"count":3,"next":{"count":4}})", R"({"count": 5})", R"({"count":-6})"}),
         {stat("翻译", "3"), stat("日志", "3行")}},
        {"pages: the highest, for discover only, without a count",
         "task1-discover",
         lines({R"({"page":2})", R"({"page":7})", R"({"page":5})"}),
         {stat("翻页", "7"), stat("日志", "3行")}},
        {"discover with counts",
         "task1-discover",
         lines({R"({"count":4,"page":1})", R"({"count":6,"page":3})"}),
         {stat("发现", "10"), stat("翻页", "3"), stat("日志", "2行")}},
        {"no pages for another task",
         "task2-scrape-details",
         lines({R"({"page":9,"count":2})"}),
         {stat("采集", "2"), stat("日志", "1行")}},
        {"a capital Discover is not discover",
         "task1-Discover",
         lines({R"({"count":1,"page":4})"}),
         {stat("处理", "1"), stat("日志", "1行")}},
        {"counts of 0 show no count figure",
         "task1-discover",
         lines({R"({"count":0,"page":2})"}),
         {stat("翻页", "2"), stat("日志", "1行")}},
        {"categories and search terms share one set",
         "etsy-draft",
         lines({R"({"category":"女装"})", R"({"category":"女装"})", R"({"searchTerm":"女装"})",
                R"({"searchTerm":"bag","category":"鞋"})", R"({"category":""})"}),
         {stat("类目", "3"), stat("日志", "5行")}},
        {"errors: the word and the red code, both as written",
         "x",
         lines({kRed + QStringLiteral("error: failed"), QStringLiteral("error without colour"),
                kRed + QStringLiteral("red without the word"), kRed + QStringLiteral("Error ERROR"),
                QStringLiteral("31m then error")}),
         {stat("错误", "2"), stat("日志", "5行")}},
        {"a carriage return stays in its line",
         "ebay-import",
         QStringLiteral("{\"count\":2}\r\n{\"count\":3}\r"),
         {stat("导入", "5"), stat("日志", "2行")}},
        {"counts saturate at the largest number",
         "task3-image-check",
         lines({R"({"count":9223372036854775800})", R"({"count":9223372036854775800})"}),
         {stat("检查", "9223372036854775807"), stat("日志", "2行")}},
        {"a number too large to read is skipped",
         "task3-image-check",
         lines({R"({"count":99999999999999999999})", R"({"count":2})"}),
         {stat("检查", "2"), stat("日志", "2行")}},
    };
    // Whole vectors are compared, so a missing figure, an extra figure or a different order all
    // fail the row.
    for (const Case &c : cases)
        EXPECT_EQ(parseLogStats(c.log, QString::fromUtf8(c.task)), c.expected) << c.what;
}

// The key of the count figure depends on the task name; this test checks one name of every group.
TEST(LogStatsTest, CountLabelByTaskName)
{
    // Each task name with the key its count figure must have. Several names share a key, so the
    // choice is made by group of task, not per name.
    const std::pair<const char *, const char *> labels[] = {
        {"sync-brands", "验证"},
        {"task1b-brand-prefilter", "验证"},
        {"task8-brand-verify", "验证"},
        {"task8b-auto-verify", "验证"},
        {"task2-scrape-details", "采集"},
        {"task3-image-check", "检查"},
        {"task4-translate", "翻译"},
        {"ebay-import", "导入"},
        {"etsy-import", "导入"},
        {"task5-ae-enrich", "处理"},
        {"aliexpress-excel-gen", "处理"},
        {"ebay-csv-gen", "处理"},
        {"ebay-list", "处理"},
        {"etsy-optimize", "处理"},
        {"etsy-draft", "处理"},
        {"amazon-excel-gen", "处理"},
        {"task1-discover", "发现"},
    };
    // A single count of 1 is enough to make a count figure, and that figure comes first in the
    // list.
    for (const auto &[task, label] : labels) {
        const Stats stats = parseLogStats(QStringLiteral(R"({"count":1})"), QString::fromUtf8(task));
        // Asserted before front() so that an empty result stops this case instead of reading an
        // element that is not there.
        ASSERT_FALSE(stats.empty());
        EXPECT_EQ(stats.front().key, u8(label)) << task;
    }
}

} // namespace
} // namespace zd
