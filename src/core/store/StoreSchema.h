#pragma once

#include <vector>

namespace zd {

// The statements that create the store's tables and indexes, applied in this order whenever
// the store opens. Each is CREATE ... IF NOT EXISTS, so opening an existing file changes nothing.
const std::vector<const char *> &storeSchemaStatements();

} // namespace zd
