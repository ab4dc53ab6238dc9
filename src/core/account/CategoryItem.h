#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

namespace zd {

// One category of the seller's category list, as the cloud's /settings/categories answers it
// (an array of these). Every member is required; its JSON key is its own name. The name is
// the category's identity.
struct CategoryItem {
    QString name;
    QString l1; // the top-level category it belongs to
    QStringList search_terms;
    bool brand_safe = false;
    bool enabled = false;

    const QString &id() const { return name; }

    // Strict: a missing member or one of another type throws DecodingError (and fails the
    // whole list it belongs to, see json::decodeList).
    static CategoryItem fromJson(const QJsonValue &json, const QString &context = QString());
    QJsonObject toJson() const;

    friend bool operator==(const CategoryItem &, const CategoryItem &) = default;
};

} // namespace zd
