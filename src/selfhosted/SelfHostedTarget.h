#pragma once

#include "selfhosted/SelfHostedFramework.h"

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

namespace zd {

// One connection to a shop the seller runs on their own server. The shop's API token is not
// part of it: it lives in the secret store under `keychainRef`.
struct SelfHostedTarget {
    enum class Status { Unverified, Active, Paused, Failed };
    static const QList<Status> &allStatuses();
    static QString statusRawValue(Status status);
    static std::optional<Status> statusFromRawValue(const QString &raw);

    QString id; // upper-case UUID text, 36 characters
    SelfHostedFramework framework;
    QString storeUrl;
    QString storeName;
    QString keychainRef;
    std::optional<QString> apiVersion;
    Status status = Status::Unverified;
    std::optional<QDateTime> lastSyncAt; // the last successful connection test
    std::optional<QString> notes;        // never filled by the program
    QDateTime createdAt;

    // One element of the stored list: the field names as keys, absent optionals left out, dates
    // as seconds (with fraction) since 2001-01-01 00:00:00 UTC.
    QJsonObject toJson() const;
    // The record of one stored element; throws DecodingError when a required key is missing, a
    // value has the wrong type, or the id, framework, status or a date is not one.
    static SelfHostedTarget fromJson(const QJsonValue &value, const QString &context = QString());

    // Dates in the stored form.
    static double referenceSeconds(const QDateTime &time);
    static std::optional<QDateTime> fromReferenceSeconds(double seconds);

    bool operator==(const SelfHostedTarget &) const = default;
};

} // namespace zd
