/*
 * Helpers that write and read products rows for the image-stage tests. addProduct builds an INSERT
 * through ZadodeduvDB::escape for the text values, and productField reads one column back as text,
 * so a test can seed a product and then check what a stage changed.
 */
#pragma once

// Store rows for the image check and the clean-image gate tests.

#include "core/store/ZadodeduvDB.h"

#include <QString>

#include <optional>

namespace zd::test {

inline void addProduct(ZadodeduvDB &db, qint64 id, const QString &status, const QString &title = QString(),
                       const std::optional<QString> &category = std::nullopt)
{
    // An absent category goes through escape as an empty optional, so the row gets whatever escape
    // produces for it.
    db.runSQL(QStringLiteral("INSERT INTO products (id, title_zh, status, category) VALUES (") + QString::number(id) +
              QStringLiteral(", ") + ZadodeduvDB::escape(title) + QStringLiteral(", ") + ZadodeduvDB::escape(status) +
              QStringLiteral(", ") + ZadodeduvDB::escape(category) + QStringLiteral(")"));
}

inline QString productField(ZadodeduvDB &db, qint64 id, const QString &column)
{
    // column is put into the statement as written, so it must be a plain column name.
    auto row = db.queryFirst(QStringLiteral("SELECT ") + column + QStringLiteral(" FROM products WHERE id = ") +
                             QString::number(id));
    // Two markers keep a NULL column apart from a missing row, so a test can tell a cleared field
    // from a deleted product.
    return row ? row->string(column).value_or(QStringLiteral("<NULL>")) : QStringLiteral("<no row>");
}

} // namespace zd::test
