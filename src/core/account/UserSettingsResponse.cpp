/*
 * Decodes and encodes the seller's pipeline settings. fromJson reads each member by its key
 * constant, either through the json helpers or through the two local readers for flexible numbers
 * and nested task defaults. toJson writes back only the members that hold a value and chooses the
 * encoding per member type through the jsonOf overloads. The same key constants serve both
 * directions, so a key spelled once cannot drift between reading and writing.
 */
#include "core/account/UserSettingsResponse.h"

#include "core/json/DecodingError.h"

#include <QJsonArray>

namespace zd {

namespace {

// json::isAbsent settles absence here; a present value of any type goes to FlexDouble, which turns
// unreadable ones into 0 rather than failing the record.
std::optional<FlexDouble> optionalFlexDouble(const QJsonObject &object, const QString &key, const QString &context)
{
    if (json::isAbsent(object, key))
        return std::nullopt;
    return FlexDouble::fromJson(object.value(key), json::memberPath(context, key));
}

// Reads task name -> argument name -> value. Both levels must be JSON objects, or DecodingError
// names the failing path; the leaf values go to AnyCodable unchecked here.
std::optional<UserSettingsResponse::TaskDefaults> optionalTaskDefaults(const QJsonObject &object, const QString &key,
                                                                       const QString &context)
{
    if (json::isAbsent(object, key))
        return std::nullopt;
    const QString path = json::memberPath(context, key);
    const QJsonObject tasks = json::requireObject(object.value(key), path);
    UserSettingsResponse::TaskDefaults out;
    for (auto task = tasks.begin(); task != tasks.end(); ++task) {
        const QString taskPath = json::memberPath(path, task.key());
        const QJsonObject arguments = json::requireObject(task.value(), taskPath);
        QMap<QString, AnyCodable> values;
        for (auto argument = arguments.begin(); argument != arguments.end(); ++argument)
            values.insert(argument.key(), AnyCodable::fromJson(argument.value()));
        // Each task is inserted even when its argument object is empty, so {"scan": {}} keeps a
        // "scan" entry with no arguments.
        out.insert(task.key(), values);
    }
    return out;
}

const QString kId = QStringLiteral("id");
const QString kMarkupAliExpress = QStringLiteral("price_markup_aliexpress");
const QString kMarkupEbay = QStringLiteral("price_markup_ebay");
const QString kMarkupEtsy = QStringLiteral("price_markup_etsy");
const QString kMarkupAmazon = QStringLiteral("price_markup_amazon");
const QString kMinPrice = QStringLiteral("min_price_usd");
const QString kMaxPrice = QStringLiteral("max_price_usd");
const QString kEnabledCategories = QStringLiteral("enabled_categories");
const QString kExtraBannedBrands = QStringLiteral("extra_banned_brands");
const QString kPlatformsEnabled = QStringLiteral("platforms_enabled");
const QString kTaskDefaults = QStringLiteral("task_defaults");
const QString kInstallDir = QStringLiteral("install_dir");

// The JSON form of each kind of member.
QJsonValue jsonOf(qint64 value)
{
    // Overload resolution on the unwrapped field type picks one of these for each member in
    // toJson's put lambda.
    return QJsonValue(value);
}
QJsonValue jsonOf(const QString &value)
{
    return value;
}
QJsonValue jsonOf(const FlexDouble &value)
{
    return value.toJson();
}
QJsonValue jsonOf(const QStringList &value)
{
    return QJsonArray::fromStringList(value);
}
QJsonValue jsonOf(const UserSettingsResponse::TaskDefaults &value)
{
    // Mirrors optionalTaskDefaults: two nested objects, with each leaf written by
    // AnyCodable::toJson.
    QJsonObject tasks;
    for (auto task = value.begin(); task != value.end(); ++task) {
        QJsonObject arguments;
        for (auto argument = task.value().begin(); argument != task.value().end(); ++argument)
            arguments.insert(argument.key(), argument.value().toJson());
        tasks.insert(task.key(), arguments);
    }
    return tasks;
}

} // namespace

UserSettingsResponse UserSettingsResponse::fromJson(const QJsonValue &json, const QString &context)
{
    // Anything but an object fails the whole record; unknown keys are never looked at.
    const QJsonObject o = json::requireObject(json, context);
    UserSettingsResponse r;
    r.id = json::optionalInteger(o, kId, context);
    r.price_markup_aliexpress = optionalFlexDouble(o, kMarkupAliExpress, context);
    r.price_markup_ebay = optionalFlexDouble(o, kMarkupEbay, context);
    r.price_markup_etsy = optionalFlexDouble(o, kMarkupEtsy, context);
    r.price_markup_amazon = optionalFlexDouble(o, kMarkupAmazon, context);
    r.min_price_usd = optionalFlexDouble(o, kMinPrice, context);
    r.max_price_usd = optionalFlexDouble(o, kMaxPrice, context);
    r.enabled_categories = json::optionalStringList(o, kEnabledCategories, context);
    r.extra_banned_brands = json::optionalStringList(o, kExtraBannedBrands, context);
    r.platforms_enabled = json::optionalStringList(o, kPlatformsEnabled, context);
    // Task defaults fail the record only when a level is not an object.
    r.task_defaults = optionalTaskDefaults(o, kTaskDefaults, context);
    r.install_dir = json::optionalString(o, kInstallDir, context);
    return r;
}

QJsonObject UserSettingsResponse::toJson() const
{
    QJsonObject o;
    // The auto parameter lets one lambda serve every member type; the jsonOf overload is chosen
    // per call from the type of *field.
    const auto put = [&o](const QString &key, const auto &field) {
        // An empty member writes no key at all, not null, and fromJson reads an absent key back as
        // empty.
        if (field)
            o.insert(key, jsonOf(*field));
    };
    put(kId, id);
    put(kMarkupAliExpress, price_markup_aliexpress);
    put(kMarkupEbay, price_markup_ebay);
    put(kMarkupEtsy, price_markup_etsy);
    put(kMarkupAmazon, price_markup_amazon);
    put(kMinPrice, min_price_usd);
    put(kMaxPrice, max_price_usd);
    put(kEnabledCategories, enabled_categories);
    put(kExtraBannedBrands, extra_banned_brands);
    put(kPlatformsEnabled, platforms_enabled);
    put(kTaskDefaults, task_defaults);
    put(kInstallDir, install_dir);
    return o;
}

} // namespace zd
