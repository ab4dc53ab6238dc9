/*
 * Builds one UPDATE statement for a product's status, adding skip_reason only when a reason is
 * given. It runs the statement either directly on the database or inside a caller's transaction.
 */
#include "sourcing/ProductStatusUpdate.h"

#include "core/store/ProductStatus.h"
#include "core/store/ZadodeduvDB.h"

namespace zd {

namespace {

QString statusUpdate(qint64 productId, QLatin1String status, const std::optional<QString> &reason)
{
    QString sql = QStringLiteral("UPDATE products SET status = ") + ProductStatus::sqlValue(status);
    if (reason)
        sql += QStringLiteral(",\n    skip_reason = ") + ZadodeduvDB::escape(*reason);
    // Example: product 7 with a reason gives the status line, then the skip_reason line, then
    // "WHERE id = 7".
    return sql + QStringLiteral("\nWHERE id = ") + QString::number(productId);
}

} // namespace

void setProductStatus(ZadodeduvDB &db, qint64 productId, QLatin1String status, const std::optional<QString> &reason)
{
    db.runSQL(statusUpdate(productId, status, reason));
}

void setProductStatus(ZadodeduvDB::Transaction &tx, qint64 productId, QLatin1String status,
                      const std::optional<QString> &reason)
{
    tx.runSQL(statusUpdate(productId, status, reason));
}

} // namespace zd
