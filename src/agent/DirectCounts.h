#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace zd {

class CatalogService;

// One read-only request to the research MySQL server as the chat's runner answers it (batch
// output, "(empty result)", "Error: ..."): the database to choose (empty for none) and the
// statement. Blocking.
using ResearchQuery = std::function<QString(const QString &database, const QString &sql)>;

// The program's: runMySQL over chatDBCredentials(), read-only.
ResearchQuery researchQuery();

// The database a statement reads: the word between the first "FROM" and a dot
// ("FROM aliexpress_source.violations"), else "product_sources".
QString databaseOfStatement(const QString &sql);

// The counting answer of the built-in model: runs the statement on the database its FROM clause
// names and answers "DIRECT_ANSWER:" and a sentence when the output holds a count; otherwise
// "数据库查询完成。\n含义: <label>\n\n" and the output's non-empty lines, for the summariser.
// Blocking.
QString runDatabaseCountMacro(const QString &label, const QString &sql, const ResearchQuery &query);

// The sentence for a batch output with one count (one column, or a name and a count) or a
// column of counts beside a column of names (a total and the details); nothing for output of
// any other shape, client notices ("mysql: ...") aside, and for counts whose sum leaves 64 bits.
std::optional<QString> formatDirectCountAnswer(const QString &label, const QString &raw);
// "共 12 条可上架的产品。", or "目前没有可上架的产品。" for 0.
QString formatCountSentence(const QString &label, qint64 n);

// The size of the reference catalogue as a direct answer, in Chinese for `lang` "zh" and in
// English otherwise; a fixed connection message when the catalogue cannot be asked. Blocking.
QString runCatalogCountMacro(const QString &lang, const CatalogService &catalog);

} // namespace zd
