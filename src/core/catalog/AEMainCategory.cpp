/*
 * Converts one main category between the struct and its JSON object, builds a two-language label,
 * and hashes all three texts, the same members the defaulted equality compares, so equal
 * categories hash alike.
 */
#include "core/catalog/AEMainCategory.h"

#include "core/json/DecodingError.h"

#include <QHashFunctions>

namespace zd {

AEMainCategory AEMainCategory::fromJson(const QJsonValue &json, const QString &context)
{
    const QJsonObject object = json::requireObject(json, context);
    AEMainCategory category;
    category.catId = json::requireString(object, QStringLiteral("cat_id"), context);
    category.nameEn = json::requireString(object, QStringLiteral("name_en"), context);
    category.nameZh = json::requireString(object, QStringLiteral("name_zh"), context);
    return category;
}

QJsonObject AEMainCategory::toJson() const
{
    return QJsonObject{
        {QStringLiteral("cat_id"), catId},
        {QStringLiteral("name_en"), nameEn},
        {QStringLiteral("name_zh"), nameZh},
    };
}

QString AEMainCategory::label(const QString &lang) const
{
    // The language test is exact: "zh" puts the Chinese name first, while "zh-CN" or "" gets the
    // English-first form.
    if (lang == QLatin1String("zh"))
        return nameZh + QStringLiteral(" (") + nameEn + QLatin1Char(')');
    return nameEn + QStringLiteral(" (") + nameZh + QLatin1Char(')');
}

size_t qHash(const AEMainCategory &category, size_t seed)
{
    return qHashMulti(seed, category.catId, category.nameEn, category.nameZh);
}

} // namespace zd
