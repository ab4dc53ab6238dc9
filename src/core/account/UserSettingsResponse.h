#pragma once

#include "core/account/AnyCodable.h"
#include "core/account/FlexDouble.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace zd {

// The seller's pipeline settings as the cloud's /settings answers them. Every member is
// optional and its JSON key is its own name.
struct UserSettingsResponse {
    // Default arguments per task: task name -> argument name -> scalar value.
    using TaskDefaults = QMap<QString, QMap<QString, AnyCodable>>;

    std::optional<qint64> id;
    std::optional<FlexDouble> price_markup_aliexpress; // sale price = purchase price × markup
    std::optional<FlexDouble> price_markup_ebay;
    std::optional<FlexDouble> price_markup_etsy;
    std::optional<FlexDouble> price_markup_amazon;
    std::optional<FlexDouble> min_price_usd;
    std::optional<FlexDouble> max_price_usd;
    std::optional<QStringList> enabled_categories;
    std::optional<QStringList> extra_banned_brands; // added to the shared brand list
    std::optional<QStringList> platforms_enabled;   // "aliexpress", "ebay", "etsy", "amazon"
    std::optional<TaskDefaults> task_defaults;
    std::optional<QString> install_dir;

    // Strict: a member that is present and not null must have its type (the markups and the
    // price range take anything, see FlexDouble), or the whole record fails with
    // DecodingError. Unknown keys are ignored; missing and null members stay empty.
    static UserSettingsResponse fromJson(const QJsonValue &json, const QString &context = QString());
    // Every member that holds a value, under its key; empty ones are left out.
    QJsonObject toJson() const;

    friend bool operator==(const UserSettingsResponse &, const UserSettingsResponse &) = default;
};

} // namespace zd
