#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QString>

namespace zd {

// Whether a turn sends an attached image to the model as an image: the lower-cased model name
// contains "vl", "vision", "gpt-4o" or "glm-4v", or the provider is "claude", "openai" or
// "gemini". Decides only what a turn sends (the agent loop has its own test for screenshots).
bool isVisionCapable(const QString &model, const QString &providerId);

// The private folder of attached images: $XDG_RUNTIME_DIR/zadodeduv/attachments, else
// <application data>/attachments.
QString attachmentFolder();

// Writes an attached image, its bytes unchanged whatever their format, to
// <folder>/zadodeduv-attachment-<8 characters of a UUID>.png (folder 0700, file 0600), first
// removing the attachments there older than 24 hours. Returns the path, which the model is told
// also when the write failed.
QString saveAttachment(const QByteArray &bytes, const QString &folder,
                       const QDateTime &now = QDateTime::currentDateTimeUtc());

// Puts the image into the history's last "user" entry: for a model that sees images a list of
// an image part (Anthropic's block for "claude", a data URL otherwise) and the prompt's text
// part; for a text-only model the prompt with the saved file's path and a note. A history
// without a user entry stays as it is.
void attachImage(QJsonArray &history, const QByteArray &bytes, const QString &prompt, const QString &savedPath,
                 bool vision, const QString &providerId);

} // namespace zd
