#include "core/store/StoreSchema.h"

namespace zd {

const std::vector<const char *> &storeSchemaStatements()
{
    static const std::vector<const char *> statements = {};
    return statements;
}

} // namespace zd
