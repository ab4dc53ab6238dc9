/*
 * Builds APIError as an Error of domain "APIError", code 1, with the message as its description.
 */
#include "core/account/APIError.h"

namespace zd {

APIError::APIError(QString message) : Error(QStringLiteral("APIError"), 1, std::move(message)) {}

} // namespace zd
