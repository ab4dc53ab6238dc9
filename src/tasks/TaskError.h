#pragma once

#include "core/Error.h"

#include <QList>
#include <QStringList>

namespace zd {

// The errors of task macros. description() is the fixed English text users see; describe()
// names the case and every labelled value, e.g. credentialMissing(serviceName: "etsy").
class TaskError : public Error {
public:
    enum Case {
        MissingArgument = 1,
        InvalidArgument,
        DbUnreachable,
        ExternalAPIFailure,
        CredentialMissing,
        DataMissing,
        CancelledByUser,
    };

    static TaskError missingArgument(const QString &name);
    static TaskError invalidArgument(const QString &name, const QString &reason);
    static TaskError dbUnreachable(const QString &underlying);
    static TaskError externalAPIFailure(const QString &provider, int status, const QString &body);
    static TaskError credentialMissing(const QString &serviceName);
    static TaskError dataMissing(const QString &reason);
    static TaskError cancelled();

    Case taskCase() const noexcept { return static_cast<Case>(code()); }
    // The payload by label ("name", "reason", "provider", "status", "body", ...).
    QString value(const QString &label) const;
    QString describe() const override;

private:
    using Field = CaseValue;
    TaskError(Case c, QString description, QList<Field> fields);
    QList<Field> fields_;
};

} // namespace zd
