/*
 * Summarises a task's log into short label and value pairs by scanning each line for a few
 * JSON-style keys and an error marker. The patterns are compiled once in a function-local static
 * that every call shares. parseLogStats sums the counts, keeps the highest page, collects distinct
 * category and search-term values, and counts error lines and all lines. It then emits only the
 * stats that have something to show, with the line count always last.
 */
#include "gui/tasks/LogStats.h"

#include <QRegularExpression>
#include <QSet>

#include <limits>
#include <optional>

namespace zd {

namespace {

struct Patterns {
    // A pattern matches only with no space after the colon: "count":12 matches, "count": 12 does
    // not. match() is used, so only the first occurrence on a line counts.
    QRegularExpression count{QStringLiteral("\"count\":\\d+")};
    QRegularExpression page{QStringLiteral("\"page\":\\d+")};
    QRegularExpression category{QStringLiteral("\"category\":\"[^\"]+\"")};
    QRegularExpression searchTerm{QStringLiteral("\"searchTerm\":\"[^\"]+\"")};

    Patterns()
    {
        for (QRegularExpression *pattern : {&count, &page, &category, &searchTerm})
            pattern->optimize();
    }
};

const Patterns &patterns()
{
    // Static initialisation runs once, on the first call; optimize() compiles each pattern up
    // front instead of on its first match.
    static const Patterns compiled;
    return compiled;
}

// The digits after `keyLength` characters of the match, when they fit a signed 64-bit number.
std::optional<qint64> number(const QRegularExpressionMatch &match, qsizetype keyLength)
{
    bool ok = false;
    // mid skips the key, and toLongLong fails on overflow: "count":99999999999999999999 gives
    // nullopt and is not added.
    const qint64 value = match.capturedView().mid(keyLength).toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

// The quoted text of a `"key":"text"` match.
QString quoted(const QRegularExpressionMatch &match, qsizetype keyLength)
{
    // [^"]+ excludes quotes, so removing them strips only the closing quote; the value is never
    // empty.
    return match.capturedView().mid(keyLength).toString().remove(QLatin1Char('"'));
}

qint64 saturatingAdd(qint64 total, qint64 value)
{
    constexpr qint64 max = std::numeric_limits<qint64>::max();
    // Values are never negative because the patterns allow only digits, so only the upper bound is
    // checked: a total of max-5 plus 10 gives max.
    return value > max - total ? max : total + value;
}

// The label of the task's own count: the first rule whose word the task name contains.
QString countLabel(const QString &taskName)
{
    static const std::vector<std::pair<QStringList, QString>> rules{
        {{QStringLiteral("discover")}, QStringLiteral("发现")},
        {{QStringLiteral("scrape")}, QStringLiteral("采集")},
        {{QStringLiteral("image")}, QStringLiteral("检查")},
        {{QStringLiteral("translate")}, QStringLiteral("翻译")},
        {{QStringLiteral("brand"), QStringLiteral("verify")}, QStringLiteral("验证")},
        {{QStringLiteral("import")}, QStringLiteral("导入")},
    };
    // contains is case-sensitive and the rules are tried in order, so "scrape_images" gets the
    // scrape label before the image rule is reached; a name matching no rule gets the fallback
    // label.
    for (const auto &[words, label] : rules) {
        for (const QString &word : words) {
            if (taskName.contains(word))
                return label;
        }
    }
    return QStringLiteral("处理");
}

} // namespace

std::vector<LogStat> parseLogStats(const QString &log, const QString &taskName)
{
    const Patterns &p = patterns();
    // The key lengths are computed once and used to skip past the key in the matched text.
    static const qsizetype countKey = QStringLiteral("\"count\":").size();
    static const qsizetype pageKey = QStringLiteral("\"page\":").size();
    static const qsizetype categoryKey = QStringLiteral("\"category\":\"").size();
    static const qsizetype searchTermKey = QStringLiteral("\"searchTerm\":\"").size();

    qint64 total = 0;
    qint64 highestPage = 0;
    QSet<QString> names;
    qint64 errors = 0;
    qint64 lines = 0;
    // Empty parts are kept, so "a\nb\n" counts 3 lines and an empty log counts 1; a '\r' stays
    // part of its line.
    for (const QStringView line : QStringView(log).split(QLatin1Char('\n'))) {
        ++lines;
        // Each pattern begins with its key: a line without the key cannot match it.
        if (line.contains(QLatin1String("\"count\":"))) {
            if (const auto match = p.count.match(line); match.hasMatch()) {
                if (const auto value = number(match, countKey))
                    total = saturatingAdd(total, *value);
            }
        }
        if (line.contains(QLatin1String("\"page\":"))) {
            if (const auto match = p.page.match(line); match.hasMatch()) {
                if (const auto value = number(match, pageKey); value && *value >= highestPage)
                    highestPage = *value;
            }
        }
        if (line.contains(QLatin1String("\"category\":\""))) {
            if (const auto match = p.category.match(line); match.hasMatch())
                names.insert(quoted(match, categoryKey));
        }
        if (line.contains(QLatin1String("\"searchTerm\":\""))) {
            if (const auto match = p.searchTerm.match(line); match.hasMatch())
                names.insert(quoted(match, searchTermKey));
        }
        // Both substrings may appear anywhere on the line, in either order, and both are
        // case-sensitive.
        if (line.contains(QLatin1String("error")) && line.contains(QLatin1String("31m")))
            ++errors;
    }

    std::vector<LogStat> stats;
    const QString label = countLabel(taskName);
    if (total >= 1)
        stats.push_back({label, QString::number(total)});
    // The page stat appears only for tasks that got the discover rule's label.
    if (label == QStringLiteral("发现") && highestPage >= 1)
        stats.push_back({QStringLiteral("翻页"), QString::number(highestPage)});
    // Categories and search terms share one set, so the same text under both keys counts once.
    if (!names.isEmpty())
        stats.push_back({QStringLiteral("类目"), QString::number(names.size())});
    if (errors >= 1)
        stats.push_back({QStringLiteral("错误"), QString::number(errors)});
    // The line stat is always appended, so the result is never empty.
    stats.push_back({QStringLiteral("日志"), QString::number(lines) + QStringLiteral("行")});
    return stats;
}

} // namespace zd
