/*
 * Converts a connection record to and from its stored JSON object. Statuses map to their stored
 * text through a table, and dates go to and from seconds since 2001 through one pair of functions.
 * fromJson reads each key through the json helpers and throws DecodingError with the member's path
 * when a value is missing, has the wrong type, or is not a known id, framework, status or date.
 */
#include "selfhosted/SelfHostedTarget.h"

#include "core/json/DecodingError.h"
#include "core/text/Text.h"

#include <QTimeZone>
#include <QUuid>

#include <cmath>

namespace zd {

namespace {

// 2001-01-01 00:00:00 UTC in milliseconds since 1970.
constexpr qint64 kReferenceEpochMs = 978307200000LL;
// Dates further than this from 2001 (about 3 million years) are damage, not times.
constexpr double kLargestSeconds = 1e14;

struct StatusRow {
    SelfHostedTarget::Status status;
    const char *raw;
};

// Indexed by the Status's numeric value in statusRawValue(), so the rows must follow the enum's
// order.
constexpr StatusRow kStatuses[] = {
    {SelfHostedTarget::Status::Unverified, "unverified"},
    {SelfHostedTarget::Status::Active, "active"},
    {SelfHostedTarget::Status::Paused, "paused"},
    {SelfHostedTarget::Status::Failed, "failed"},
};

// Turns a number that fromReferenceSeconds refuses, such as 1e15 seconds or NaN, into a
// DecodingError that names the key.
QDateTime decodeDate(double seconds, const QString &context, const QString &key)
{
    const std::optional<QDateTime> date = SelfHostedTarget::fromReferenceSeconds(seconds);
    if (!date)
        throw DecodingError(DecodingError::DataCorrupted, json::memberPath(context, key), QStringLiteral("not a date"));
    return *date;
}

} // namespace

const QList<SelfHostedTarget::Status> &SelfHostedTarget::allStatuses()
{
    // Kept in the same order as the enum and kStatuses.
    static const QList<Status> all{Status::Unverified, Status::Active, Status::Paused, Status::Failed};
    return all;
}

QString SelfHostedTarget::statusRawValue(Status status)
{
    return QString::fromLatin1(kStatuses[static_cast<int>(status)].raw);
}

// The match is exact; "Active" with a capital letter finds nothing.
std::optional<SelfHostedTarget::Status> SelfHostedTarget::statusFromRawValue(const QString &raw)
{
    for (const StatusRow &row : kStatuses) {
        if (raw == QLatin1String(row.raw))
            return row.status;
    }
    return std::nullopt;
}

double SelfHostedTarget::referenceSeconds(const QDateTime &time)
{
    // Subtracts the milliseconds as integers before dividing, so 2001-01-01 00:00:01.5 UTC gives
    // 1.5.
    return static_cast<double>(time.toMSecsSinceEpoch() - kReferenceEpochMs) / 1000.0;
}

std::optional<QDateTime> SelfHostedTarget::fromReferenceSeconds(double seconds)
{
    // NaN, infinities and magnitudes above 1e14 s are refused, so the multiplication by 1000 and
    // the cast to qint64 stay in range: 1e14 s is 1e17 ms, below qint64's limit of about 9.2e18.
    if (!std::isfinite(seconds) || std::fabs(seconds) > kLargestSeconds)
        return std::nullopt;
    // Rounded to the nearest millisecond: 0.0004 s becomes 0 ms, and 0.0006 s becomes 1 ms.
    const auto ms = static_cast<qint64>(std::llround(seconds * 1000.0));
    return QDateTime::fromMSecsSinceEpoch(ms + kReferenceEpochMs, Qt::UTC);
}

QJsonObject SelfHostedTarget::toJson() const
{
    QJsonObject object{
        {QStringLiteral("id"), id},
        {QStringLiteral("framework"), framework.rawValue()},
        {QStringLiteral("storeUrl"), storeUrl},
        {QStringLiteral("storeName"), storeName},
        {QStringLiteral("keychainRef"), keychainRef},
        {QStringLiteral("status"), statusRawValue(status)},
        {QStringLiteral("createdAt"), referenceSeconds(createdAt)},
    };
    // An absent optional is left out of the object rather than written as null.
    if (apiVersion)
        object.insert(QStringLiteral("apiVersion"), *apiVersion);
    if (lastSyncAt)
        object.insert(QStringLiteral("lastSyncAt"), referenceSeconds(*lastSyncAt));
    if (notes)
        object.insert(QStringLiteral("notes"), *notes);
    return object;
}

SelfHostedTarget SelfHostedTarget::fromJson(const QJsonValue &value, const QString &context)
{
    const QJsonObject object = json::requireObject(value, context);
    SelfHostedTarget target;

    const QString id = json::requireString(object, QStringLiteral("id"), context);
    // Both checks are needed: the length refuses the braced 38-character form that QUuid also
    // parses, and the parse refuses 36 characters that are not a UUID.
    if (id.size() != 36 || QUuid::fromString(id).isNull())
        throw DecodingError(DecodingError::DataCorrupted, json::memberPath(context, QStringLiteral("id")),
                            QStringLiteral("not a UUID: ") + id);
    // Normalised to upper case because the store compares ids as plain text in remove() and
    // recordTestOutcome().
    target.id = text::upperUuid(id);

    const QString framework = json::requireString(object, QStringLiteral("framework"), context);
    const auto knownFramework = SelfHostedFramework::fromRawValue(framework);
    if (!knownFramework)
        throw DecodingError(DecodingError::DataCorrupted, json::memberPath(context, QStringLiteral("framework")),
                            QStringLiteral("unknown framework: ") + framework);
    target.framework = *knownFramework;

    target.storeUrl = json::requireString(object, QStringLiteral("storeUrl"), context);
    target.storeName = json::requireString(object, QStringLiteral("storeName"), context);
    target.keychainRef = json::requireString(object, QStringLiteral("keychainRef"), context);
    target.apiVersion = json::optionalString(object, QStringLiteral("apiVersion"), context);

    const QString status = json::requireString(object, QStringLiteral("status"), context);
    const auto knownStatus = statusFromRawValue(status);
    if (!knownStatus)
        throw DecodingError(DecodingError::DataCorrupted, json::memberPath(context, QStringLiteral("status")),
                            QStringLiteral("unknown status: ") + status);
    target.status = *knownStatus;

    // lastSyncAt may be absent, but when present it must be a valid date, just like createdAt.
    if (const auto seconds = json::optionalNumber(object, QStringLiteral("lastSyncAt"), context))
        target.lastSyncAt = decodeDate(*seconds, context, QStringLiteral("lastSyncAt"));
    target.notes = json::optionalString(object, QStringLiteral("notes"), context);
    // createdAt is required: a missing or non-numeric value throws through requireNumber.
    target.createdAt = decodeDate(json::requireNumber(object, QStringLiteral("createdAt"), context), context,
                                  QStringLiteral("createdAt"));
    return target;
}

} // namespace zd
