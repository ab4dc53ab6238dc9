#pragma once

#include "core/Error.h"

namespace zd {

// The cloud API client's own failures (invalid address, error statuses). The description is
// the short text for the user, mostly Chinese, exactly as the client chose it.
class APIError : public Error {
public:
    explicit APIError(QString message);
    // The text of the `message` case (the same as description()).
    const QString &message() const noexcept { return description(); }
};

} // namespace zd
