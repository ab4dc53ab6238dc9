#pragma once

#include "gui/status/StatusEntry.h"

#include <QString>

#include <map>
#include <optional>
#include <vector>

namespace zd {

class ZadodeduvDB;

// One channel box of the Status screen: its key, the table counted, and the title shown (the
// channel's display name).
struct StatusChannel {
    const char *key;
    const char *table;
    QString title;
};

// The channels in their order on the screen: eBay, Etsy, Amazon.
const std::vector<StatusChannel> &statusChannels();

// What the Status screen shows, read from the store in one go.
struct StatusCounts {
    // How many products have each products.status, most frequent first, every status.
    std::vector<StatusEntry> products;
    qint64 totalProducts = 0;
    // The products query failed: "本地数据库查询失败: " and the store's text. The channels are
    // then not read (their map is empty) and the products list is empty.
    std::optional<QString> error;
    // Per channel key, the ten most frequent statuses of its table; a channel whose query
    // failed (a missing table) has an empty list.
    std::map<QString, std::vector<StatusEntry>> channels;

    // A load that could not count the products: the error text made of the store's.
    static StatusCounts failed(const QString &storeError);
};

// Reads the product histogram, then each channel's. Blocking: run it on a worker thread.
// Never throws: a failure ends up in the result.
StatusCounts loadStatusCounts(ZadodeduvDB &db);

} // namespace zd
