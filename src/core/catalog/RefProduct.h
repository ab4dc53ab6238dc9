#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <optional>

namespace zd {

// One product of the cloud's reference catalogue: an AliExpress listing paired with its 1688
// source. The JSON keys are the cloud's, in snake case, matched exactly.
struct RefProduct {
    qint64 id = 0;                             // "id"
    QString sourceCategory;                    // "source_category"
    QString aeProductId;                       // "ae_product_id"
    std::optional<QString> aeTitle;            // "ae_title"
    QString aeUrl;                             // "ae_url"
    std::optional<QString> aeThumbnailUrl;     // "ae_thumbnail_url"
    std::optional<double> aePriceUsd;          // "ae_price_usd"
    std::optional<qint64> ordersCount;         // "orders_count"
    QString one688ProductId;                   // "one688_product_id"
    std::optional<QString> one688TitleZh;      // "one688_title_zh"
    QString one688Url;                         // "one688_url"
    std::optional<QString> one688ThumbnailUrl; // "one688_thumbnail_url"
    std::optional<double> one688PriceCny;      // "one688_price_cny"
    std::optional<double> one688CostUsd;       // "one688_cost_usd"
    std::optional<double> marginUsd;           // "margin_usd"
    std::optional<double> marginPct;           // "margin_pct", a percentage
    bool active = false;                       // "active"
    std::optional<bool> claimedByOther;        // "claimed_by_other"
    std::optional<bool> claimedByCaller;       // "claimed_by_caller", the signed-in seller holds a claim
    std::optional<QStringList> takenPlatforms; // "taken_platforms", raw platform values
    std::optional<QString> importedAt;         // "imported_at"

    // Strict: a missing or mistyped required member, or a mistyped optional one (null is
    // nothing), throws DecodingError.
    static RefProduct fromJson(const QJsonValue &json, const QString &context = QString());
    // Optional members only when they hold a value.
    QJsonObject toJson() const;

    friend bool operator==(const RefProduct &, const RefProduct &) = default;
};

// By id: equal products have equal ids.
size_t qHash(const RefProduct &product, size_t seed = 0);

} // namespace zd
