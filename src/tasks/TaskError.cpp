/*
 * Builds the task errors. Each factory fixes the case, composes the English sentence users see,
 * and keeps its inputs as labelled fields. value() reads a field back by label, and describe()
 * passes the case's name with all fields to describeCase from the Error base. Each field's third
 * member is true for texts and false for the numeric status, and it is passed on unchanged.
 */
#include "tasks/TaskError.h"

namespace zd {

namespace {
// These are the camelCase names describe() prints; CancelledByUser prints as "cancelled", not
// under its enumerator name.
QString caseName(TaskError::Case c)
{
    switch (c) {
    case TaskError::MissingArgument: return QStringLiteral("missingArgument");
    case TaskError::InvalidArgument: return QStringLiteral("invalidArgument");
    case TaskError::DbUnreachable: return QStringLiteral("dbUnreachable");
    case TaskError::ExternalAPIFailure: return QStringLiteral("externalAPIFailure");
    case TaskError::CredentialMissing: return QStringLiteral("credentialMissing");
    case TaskError::DataMissing: return QStringLiteral("dataMissing");
    case TaskError::CancelledByUser: return QStringLiteral("cancelled");
    }
    // Reached only for a value outside the enum, such as an integer cast to Case.
    return QStringLiteral("unknown");
}

} // namespace

// The case's integer becomes the base's code, which taskCase() casts back, so the enum's numbering
// is part of the error's identity.
TaskError::TaskError(Case c, QString description, QList<Field> fields)
    : Error(QStringLiteral("TaskError"), c, std::move(description)), fields_(std::move(fields))
{
}

TaskError TaskError::missingArgument(const QString &name)
{
    return TaskError(MissingArgument, QStringLiteral("Missing required argument: ") + name,
                     {{QStringLiteral("name"), name, true}});
}

TaskError TaskError::invalidArgument(const QString &name, const QString &reason)
{
    // Example: invalidArgument("limit", "must be positive") reads "Invalid limit — must be
    // positive".
    return TaskError(InvalidArgument, QStringLiteral("Invalid ") + name + QStringLiteral(" — ") + reason,
                     {{QStringLiteral("name"), name, true}, {QStringLiteral("reason"), reason, true}});
}

TaskError TaskError::dbUnreachable(const QString &underlying)
{
    return TaskError(DbUnreachable,
                     QStringLiteral("Can't reach the product_sources MySQL DB: ") + underlying
                         + QStringLiteral(". Check MySQL is running and Settings → DB credentials are correct."),
                     {{QStringLiteral("underlying"), underlying, true}});
}

TaskError TaskError::externalAPIFailure(const QString &provider, int status, const QString &body)
{
    // The body is kept only as a field, so the user sees just "X returned HTTP 429." while
    // describe() still carries the body.
    return TaskError(ExternalAPIFailure,
                     provider + QStringLiteral(" returned HTTP ") + QString::number(status) + QStringLiteral("."),
                     {{QStringLiteral("provider"), provider, true},
                      {QStringLiteral("status"), QString::number(status), false},
                      {QStringLiteral("body"), body, true}});
}

TaskError TaskError::credentialMissing(const QString &serviceName)
{
    return TaskError(CredentialMissing,
                     QStringLiteral("No ") + serviceName
                         + QStringLiteral(" credential found in Keychain. Open Settings to add one."),
                     {{QStringLiteral("serviceName"), serviceName, true}});
}

TaskError TaskError::dataMissing(const QString &reason)
{
    return TaskError(DataMissing, QStringLiteral("Data missing: ") + reason,
                     {{QStringLiteral("reason"), reason, true}});
}

TaskError TaskError::cancelled()
{
    return TaskError(CancelledByUser, QStringLiteral("Cancelled by user."), {});
}

// Linear scan over the fields: the first field with the label wins, and an absent label gives a
// null QString rather than an error.
QString TaskError::value(const QString &label) const
{
    for (const auto &f : fields_) {
        if (f.label == label)
            return f.value;
    }
    return QString();
}

QString TaskError::describe() const
{
    return describeCase(caseName(taskCase()), fields_);
}

} // namespace zd
