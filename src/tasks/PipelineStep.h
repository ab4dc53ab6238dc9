#pragma once

#include <QJsonObject>
#include <QMap>
#include <QString>

namespace zd {

// One step of a pipeline: run the task named `task` with the option values `args` (keyed by
// the options' names; every value a JSON string).
struct PipelineStep {
    QString id; // unique within its pipeline
    QString task;
    QMap<QString, QString> args;

    static PipelineStep fromJson(const QJsonValue &json, const QString &context = QString());
    QJsonObject toJson() const;

    friend bool operator==(const PipelineStep &, const PipelineStep &) = default;
};

} // namespace zd
