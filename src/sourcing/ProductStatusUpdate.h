#pragma once

#include <QLatin1String>
#include <QString>

#include "core/store/ZadodeduvDB.h"

#include <optional>

namespace zd {

// Moves a product to `status` (a ProductStatus value). With a reason, products.skip_reason
// becomes it; without one, the earlier reason stays. No other column is written.
void setProductStatus(ZadodeduvDB &db, qint64 productId, QLatin1String status, const std::optional<QString> &reason);
// The same inside a transaction.
void setProductStatus(ZadodeduvDB::Transaction &tx, qint64 productId, QLatin1String status,
                      const std::optional<QString> &reason);

} // namespace zd
