/*
 * Turns the batch output of a counting query into a finished sentence for the chat.
 * runDatabaseCountMacro takes the database from the statement's FROM clause, runs the statement
 * through a ResearchQuery and gives the output to formatDirectCountAnswer. That function drops
 * client notices, splits the lines into tab-separated cells and recognises one count, or a name
 * column beside a count column. A recognised shape is answered with the "DIRECT_ANSWER:" prefix;
 * any other goes back as raw lines. runCatalogCountMacro answers the catalogue size from the
 * catalog service.
 */
#include "agent/DirectCounts.h"

#include "agent/MySQLRunner.h"
#include "core/catalog/CatalogService.h"
#include "core/text/Text.h"

#include <QStringList>

namespace zd {

namespace {

// Put before each answer these macros give, except the raw-lines fallback of
// runDatabaseCountMacro.
const QString kDirectAnswer = QStringLiteral("DIRECT_ANSWER:");

QStringList nonEmptyLines(const QString &raw)
{
    return raw.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QStringList cells(const QString &line)
{
    // Empty cells are skipped, so a row "a\t\t3" has two cells. Under a three-column header the
    // size check below then refuses the whole output.
    return line.split(QLatin1Char('\t'), Qt::SkipEmptyParts);
}

bool isClientNotice(const QString &line)
{
    // The last test already covers the first, so any line starting "mysql:" counts as a notice and
    // is dropped.
    return line.startsWith(QLatin1String("mysql: [Warning]")) ||
           line.startsWith(QLatin1String("mysql_config_editor:")) || line.startsWith(QLatin1String("mysql:"));
}

} // namespace

ResearchQuery researchQuery()
{
    return [](const QString &database, const QString &sql) {
        return runMySQL(chatDBCredentials(), database, sql, MySQLAccess::ReadOnly);
    };
}

QString databaseOfStatement(const QString &sql)
{
    // Only the first match counts: "SELECT COUNT(*) FROM a.t JOIN b.u" reads database a. A FROM
    // without a dotted name falls back to product_sources.
    static const QRegularExpression from = text::icuRegex(QStringLiteral("\\bFROM\\s+([a-z0-9_]+)\\."), true);
    const QRegularExpressionMatch match = from.match(sql);
    return match.hasMatch() ? match.captured(1) : QStringLiteral("product_sources");
}

QString runDatabaseCountMacro(const QString &label, const QString &sql, const ResearchQuery &query)
{
    const QString raw = query(databaseOfStatement(sql), sql);
    if (const std::optional<QString> sentence = formatDirectCountAnswer(label, raw))
        return kDirectAnswer + *sentence;
    return QStringLiteral("数据库查询完成。\n含义: ") + label + QStringLiteral("\n\n") +
           nonEmptyLines(raw).join(QLatin1Char('\n'));
}

QString formatCountSentence(const QString &label, qint64 n)
{
    if (n == 0)
        return QStringLiteral("目前没有") + label + QStringLiteral("。");
    return QStringLiteral("共 ") + QString::number(n) + QStringLiteral(" 条") + label + QStringLiteral("。");
}

std::optional<QString> formatDirectCountAnswer(const QString &label, const QString &raw)
{
    QStringList lines;
    for (const QString &line : nonEmptyLines(raw))
        if (!isClientNotice(line))
            lines << line;
    // A header and at least one row are needed, so "(empty result)" alone or a single error line
    // gives nothing.
    if (lines.size() < 2)
        return std::nullopt;

    const QStringList header = cells(lines.first());
    QList<QStringList> rows;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        rows << cells(lines[i]);
        if (rows.last().size() != header.size())
            return std::nullopt;
    }
    if (header.isEmpty())
        return std::nullopt;

    if (rows.size() == 1) {
        const QStringList &row = rows.first();
        if (header.size() == 1) {
            if (const std::optional<qint64> n = text::parseStrictInt(row[0]))
                return formatCountSentence(label, *n);
        } else if (header.size() == 2) {
            // With two columns the second cell is tried first: a row "shop 12" answers 12, while a
            // row "12 shop" falls back to the first cell.
            if (const std::optional<qint64> n = text::parseStrictInt(row[1]))
                return formatCountSentence(label, *n);
            if (const std::optional<qint64> n = text::parseStrictInt(row[0]))
                return formatCountSentence(label, *n);
        }
    }
    if (header.size() != 2)
        return std::nullopt;

    // The counts are the column whose every cell reads as one (the second when both do); the
    // other column names them.
    const auto column = [&](int index) {
        QList<qint64> counts;
        for (const QStringList &row : rows)
            if (const std::optional<qint64> n = text::parseStrictInt(row[index]))
                counts << *n;
        return counts;
    };
    int countColumn = 1;
    QList<qint64> counts = column(1);
    if (counts.size() != rows.size()) {
        countColumn = 0;
        counts = column(0);
        if (counts.size() != rows.size())
            return std::nullopt;
    }
    qint64 total = 0;
    for (const qint64 n : counts)
        if (__builtin_add_overflow(total, n, &total))
            return std::nullopt;
    // When every count is zero the answer matches the single-zero sentence, without details.
    if (total == 0)
        return QStringLiteral("目前没有") + label + QStringLiteral("。");

    QStringList details;
    for (const QStringList &row : rows)
        details << row[1 - countColumn] + QLatin1Char(' ') + row[countColumn];
    return label + QStringLiteral("共 ") + QString::number(total) + QStringLiteral(" 条。\n明细：") +
           details.join(QStringLiteral("、")) + QStringLiteral("。");
}

QString runCatalogCountMacro(const QString &lang, const CatalogService &catalog)
{
    const bool chinese = lang == QLatin1String("zh");
    const std::optional<qint64> n = catalog.fetchTotalCount(std::nullopt, 0);
    // When the service gives no count, the connection message still goes out as a direct answer.
    if (!n)
        return kDirectAnswer + (chinese ? QStringLiteral("无法连接到 Zadodeduv 商品目录服务,请检查网络后重试。")
                                        : QStringLiteral("Couldn't reach the Zadodeduv catalog service — check your "
                                                         "connection and try again."));
    const QString count = QString::number(*n);
    return kDirectAnswer + (chinese ? QStringLiteral("Zadodeduv 商品目录中目前共有 ") + count +
                                          QStringLiteral(" 个产品。你可以在「商品目录」标签页浏览、搜索和认领它们。")
                                    : QStringLiteral("There are currently ") + count +
                                          QStringLiteral(" products in the Zadodeduv catalog. You can browse, search, "
                                                         "and claim them in the Catalog tab."));
}

} // namespace zd
