/*
 * Reads the Status screen's counts with one GROUP BY query on products and one on each channel
 * table, turning each row into a StatusEntry. A failed products query ends the load with
 * StatusCounts::failed; a failed channel query leaves that channel's list empty and the load goes
 * on.
 */
#include "gui/status/StatusCounts.h"

#include "core/Error.h"
#include "core/store/ZadodeduvDB.h"
#include "gui/FixedTexts.h"

namespace zd {

namespace {

const QString kProductsSQL =
    QStringLiteral("SELECT status, COUNT(*) AS cnt FROM products GROUP BY status ORDER BY cnt DESC");

QString channelSQL(const char *table)
{
    // The table name is pasted into the SQL text and comes only from statusChannels. LIMIT 10
    // after ORDER BY cnt DESC keeps the ten largest groups; the order among equal counts is left
    // to the database.
    return QStringLiteral("SELECT status, COUNT(*) AS cnt FROM ") + QLatin1String(table) +
           QStringLiteral(" GROUP BY status ORDER BY cnt DESC LIMIT 10");
}

std::vector<StatusEntry> entries(ZadodeduvDB &db, const QString &sql)
{
    std::vector<StatusEntry> out;
    for (const Row &row : db.query(sql))
        out.push_back(StatusEntry::fromRow(row));
    return out;
}

} // namespace

const std::vector<StatusChannel> &statusChannels()
{
    // A function-local static, built once on the first call and shared by every caller.
    static const std::vector<StatusChannel> list{{"ebay", "ebay_products", FixedTexts::kEbay},
                                                 {"etsy", "etsy_products", FixedTexts::kEtsy},
                                                 {"amazon", "amazon_products", FixedTexts::kAmazon}};
    return list;
}

StatusCounts StatusCounts::failed(const QString &storeError)
{
    StatusCounts counts;
    counts.error = FixedTexts::fill(FixedTexts::kStoreQueryFailed, storeError);
    return counts;
}

StatusCounts loadStatusCounts(ZadodeduvDB &db)
{
    StatusCounts counts;
    try {
        counts.products = entries(db, kProductsSQL);
    } catch (const std::exception &e) {
        return StatusCounts::failed(userText(e));
    }
    // The total sums every group, including the NULL status group.
    for (const StatusEntry &entry : counts.products)
        counts.totalProducts += entry.count;
    for (const StatusChannel &channel : statusChannels()) {
        // operator[] creates the key before the query runs, so after a successful products query
        // every channel key is present, even for a table whose query failed.
        std::vector<StatusEntry> &list = counts.channels[QString::fromLatin1(channel.key)];
        try {
            list = entries(db, channelSQL(channel.table));
        } catch (const std::exception &) {
            // A missing channel table shows as an empty box; the others still count.
        }
    }
    return counts;
}

} // namespace zd
