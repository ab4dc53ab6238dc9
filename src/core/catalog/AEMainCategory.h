#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

namespace zd {

// One AliExpress main category as the cloud lists it, identified by `catId`.
struct AEMainCategory {
    QString catId;  // "cat_id"
    QString nameEn; // "name_en"
    QString nameZh; // "name_zh"

    // Strict: all three members are required texts.
    static AEMainCategory fromJson(const QJsonValue &json, const QString &context = QString());
    QJsonObject toJson() const;

    const QString &id() const { return catId; }
    // "服装 (Apparel)" for the language "zh", "Apparel (服装)" for any other.
    QString label(const QString &lang) const;

    friend bool operator==(const AEMainCategory &, const AEMainCategory &) = default;
};

size_t qHash(const AEMainCategory &category, size_t seed = 0);

} // namespace zd
