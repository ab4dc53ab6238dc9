/*
 * Maps the one retired model id to kClaudeSmallModel; every other id passes through.
 */
#include "core/LLMModelId.h"

namespace zd {

QString publishedModelId(const QString &model)
{
    if (model == QLatin1String("claude-haiku-35"))
        return QString::fromLatin1(kClaudeSmallModel);
    return model;
}

} // namespace zd
