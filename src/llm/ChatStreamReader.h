#pragma once

#include "llm/SseLineReader.h"

#include <QJsonObject>
#include <QString>

#include <functional>
#include <map>

namespace zd {

// The two wire forms the chat client speaks.
enum class LLMWireStyle { openAI, anthropic };

// Reads the server-sent events of one streamed chat response, fed chunk by chunk as the body
// arrives, in either wire style: hands each piece of answer text to `onContent` as soon as its
// line is complete and assembles tool calls from their fragments. Keeps nothing but the
// answer text, the fragments and the unfinished last line.
class ChatStreamReader {
public:
    using ContentHandler = std::function<void(const QString &piece)>;

    // `toolsOffered`: text that arrives after a tool call has started is then kept in the
    // answer but not streamed to the chat.
    ChatStreamReader(LLMWireStyle style, bool toolsOffered, ContentHandler onContent);

    // Returns false once the stream has ended ("[DONE]" or "message_stop"); later input is ignored.
    bool feed(QByteArrayView chunk);
    bool ended() const { return ended_; }

    // The assistant message: {"role": "assistant"}, with "content" when there is answer text and
    // "tool_calls" (ordered by index) when fragments arrived. Call once, after the last chunk.
    QJsonObject finish();

private:
    struct Fragment {
        QString id;
        QString name;
        QString arguments;
    };

    bool handleLine(QByteArrayView line);
    void handleOpenAI(const QJsonObject &event);
    void handleAnthropic(const QJsonObject &event);
    void addText(const QString &piece);

    LLMWireStyle style_;
    bool toolsOffered_;
    ContentHandler onContent_;
    SseLineReader lines_;
    QString answer_;
    std::map<qint64, Fragment> fragments_;
    bool ended_ = false;
};

} // namespace zd
