#pragma once

#include "tasks/PipelineStep.h"

#include <QJsonObject>
#include <QList>
#include <QString>

namespace zd {

// A pipeline from the cloud (GET /skills/pipelines, key "pipelines") or the user
// (~/.zadodeduv/custom-pipelines.json): steps run one after another. JSON keys are the field
// names, all required.
struct PipelineDef {
    QString id;
    QString name; // a machine form of the display name
    QString displayName;
    QString type; // "custom" for the user's own
    QString description;
    QList<PipelineStep> steps;

    // A new user pipeline: a fresh upper-case UUID as id, the display name lowercased with
    // every blank (U+0020 only) turned into "-" as name, type "custom".
    static PipelineDef create(const QString &displayName, const QString &description, QList<PipelineStep> steps);

    static PipelineDef fromJson(const QJsonValue &json, const QString &context = QString());
    QJsonObject toJson() const;

    friend bool operator==(const PipelineDef &, const PipelineDef &) = default;
};

} // namespace zd
