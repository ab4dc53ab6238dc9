#pragma once

#include <QString>

namespace zd {

// The fixed texts the program sends to models (system prompts, knowledge sections), kept as
// Qt resources under ":/prompts/" (src/llm/prompts, compiled into this library).
class PromptResources {
public:
    PromptResources() = delete;

    // The text of ":/prompts/<name>.md" without its final line break; read once, then kept.
    // An unknown name is a programming error: it gives the empty text and a console line.
    static QString text(const QString &name);
};

} // namespace zd
