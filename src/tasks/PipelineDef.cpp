/*
 * Creates user pipelines and converts pipelines to and from JSON objects whose keys are the field
 * names. Each step is handled as a PipelineStep through the list helpers.
 */
#include "tasks/PipelineDef.h"

#include "core/json/DecodingError.h"
#include "core/text/Text.h"

namespace zd {

PipelineDef PipelineDef::create(const QString &displayName, const QString &description, QList<PipelineStep> steps)
{
    // For example, "My Daily Run" becomes "my-daily-run". Tabs stay as they are, and two blanks in
    // a row give two dashes.
    QString name = text::lower(displayName);
    name.replace(QLatin1Char(' '), QLatin1Char('-'));
    return {text::newUuid(), name, displayName, QStringLiteral("custom"), description, std::move(steps)};
}

// Every field is read with a require helper that gets the same `context`. The steps are decoded as
// a list of PipelineStep values.
PipelineDef PipelineDef::fromJson(const QJsonValue &json, const QString &context)
{
    const QJsonObject o = json::requireObject(json, context);
    PipelineDef pipeline;
    pipeline.id = json::requireString(o, QStringLiteral("id"), context);
    pipeline.name = json::requireString(o, QStringLiteral("name"), context);
    pipeline.displayName = json::requireString(o, QStringLiteral("displayName"), context);
    pipeline.type = json::requireString(o, QStringLiteral("type"), context);
    pipeline.description = json::requireString(o, QStringLiteral("description"), context);
    pipeline.steps = json::requireList<PipelineStep>(o, QStringLiteral("steps"), context);
    return pipeline;
}

QJsonObject PipelineDef::toJson() const
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("name"), name},
            {QStringLiteral("displayName"), displayName},
            {QStringLiteral("type"), type},
            {QStringLiteral("description"), description},
            {QStringLiteral("steps"), json::encodeList(steps)}};
}

} // namespace zd
