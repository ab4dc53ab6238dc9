#pragma once

#include "bridge/Platform.h"

#include <QString>

namespace zd {

// The in-page script that reads a back-office page's data: one JavaScript expression (a
// function called at once) whose value is a plain object. Nine scripts know the order,
// listing, upload-result and message pages of eBay, Amazon, Etsy and AliExpress and answer
// {"format": "rows"|"text", "count", "orders"|"listings", ...}; every other pair gets the
// main-text script, which answers {"text"}. A page script that throws answers {"error": message}.
class PlatformExtractor {
public:
    PlatformExtractor() = delete;

    static QString extractor(Platform platform, PlatformTask task);
};

} // namespace zd
