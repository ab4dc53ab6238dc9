#include "llm/PromptResources.h"

#include "core/Log.h"
#include "core/ResourceText.h"

#include <QHash>

#include <mutex>

// The texts are resources of a static library: the linker keeps them only when something refers
// to their registration, so it is called here (at global scope, as the macro requires).
static void initPromptResources()
{
    Q_INIT_RESOURCE(prompts);
}

namespace zd {

QString PromptResources::text(const QString &name)
{
    static std::mutex mutex;
    static QHash<QString, QString> cache;
    std::lock_guard lock(mutex);
    if (const auto it = cache.constFind(name); it != cache.constEnd())
        return *it;

    static std::once_flag registered;
    std::call_once(registered, initPromptResources);
    const std::optional<QString> text = resourceText(QStringLiteral(":/prompts/") + name + QStringLiteral(".md"));
    if (!text)
        consoleLine(QStringLiteral("[Zadodeduv LLM] missing prompt resource: ") + name);
    cache.insert(name, text.value_or(QString()));
    return text.value_or(QString());
}

} // namespace zd
