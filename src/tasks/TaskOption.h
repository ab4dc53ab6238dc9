#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

namespace zd {

// One command-line option of a task script. `name` is the key a caller passes the value under
// (exactly, hyphens included); `type` is "string", "number" or "boolean" (a flag without value).
struct TaskOption {
    QString name;
    QString flag;
    QString type;
    QString description; // a short Chinese label for forms

    // Keys "name", "flag", "type", "description", all required texts.
    static TaskOption fromJson(const QJsonValue &json, const QString &context = QString());
    QJsonObject toJson() const;

    friend bool operator==(const TaskOption &, const TaskOption &) = default;
};

} // namespace zd
