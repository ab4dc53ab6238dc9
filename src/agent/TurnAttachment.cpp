/*
 * Handles an image attached to a turn. isVisionCapable picks between sending the image itself and
 * sending a note, attachmentFolder picks where the image is kept, and saveAttachment writes it
 * there after removing that folder's files older than a day. attachImage then rewrites the
 * history's last user entry. It takes the saved path as input, so the file has to be written first
 * if the note is to name it.
 */
#include "agent/TurnAttachment.h"

#include "core/Paths.h"
#include "core/files/AtomicFile.h"
#include "core/text/Text.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonObject>

namespace zd {

namespace {

// Used both to name new files and as the sweep's name filter, so the sweep removes only files
// named this way.
const QString kPrefix = QStringLiteral("zadodeduv-attachment-");
// 86400 seconds; a file last changed exactly 24 hours ago stays, one second more and it is
// removed.
constexpr qint64 kKeepSeconds = 24 * 3600;

} // namespace

// The name test runs first and looks for substrings anywhere, so "Qwen2-VL-7B" lowered to
// "qwen2-vl-7b" matches on "vl". Any model of the three listed providers counts as capable.
bool isVisionCapable(const QString &model, const QString &providerId)
{
    const QString name = text::lower(model);
    for (const char *family : {"vl", "vision", "gpt-4o", "glm-4v"})
        if (name.contains(QLatin1String(family)))
            return true;
    return providerId == QLatin1String("claude") || providerId == QLatin1String("openai") ||
           providerId == QLatin1String("gemini");
}

QString attachmentFolder()
{
    // The runtime directory is used only when the variable is set and names an existing directory;
    // otherwise the image goes under application data.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir())
        return runtime + QStringLiteral("/zadodeduv/attachments");
    return Paths::appDataFile(QStringLiteral("attachments"));
}

QString saveAttachment(const QByteArray &bytes, const QString &folder, const QDateTime &now)
{
    // The path is built before the folder is checked, so it is returned even when nothing can be
    // written.
    const QString path = folder + QLatin1Char('/') + kPrefix + text::newUuid().left(8) + QStringLiteral(".png");
    // If the folder cannot be made with mode 0700, both the sweep and the write are skipped.
    if (!Paths::ensureDir(folder, 0700))
        return path;
    // Hidden files are listed too, so matching files are swept whatever their visibility.
    const QFileInfoList old = QDir(folder).entryInfoList({kPrefix + QLatin1Char('*')}, QDir::Files | QDir::Hidden);
    for (const QFileInfo &file : old)
        if (file.lastModified().secsTo(now) > kKeepSeconds)
            QFile::remove(file.filePath());
    // A failed write is swallowed and the path is still returned.
    try {
        writeFileAtomically(path, bytes, 0600, TemporarySweep::OwnFolder);
    } catch (const std::exception &) {
        // The model still hears of the path; it finds nothing there.
    }
    return path;
}

void attachImage(QJsonArray &history, const QByteArray &bytes, const QString &prompt, const QString &savedPath,
                 bool vision, const QString &providerId)
{
    // Scans from the end and stops at the first entry whose role is "user", so only the latest
    // user message is changed.
    qsizetype last = -1;
    for (qsizetype i = history.size() - 1; i >= 0 && last < 0; --i)
        if (history[i].toObject().value(QStringLiteral("role")).toString() == QLatin1String("user"))
            last = i;
    if (last < 0)
        return;

    QJsonValue content;
    // Without vision, content stays a plain string: the prompt (or a default request), then the
    // saved path and guidance to read the file.
    if (!vision) {
        content = (prompt.isEmpty() ? QStringLiteral("Please analyze this image.") : prompt) +
                  QStringLiteral("\n\n[Image saved to: ") + savedPath +
                  QStringLiteral("]\nNote: Your current model does not support vision. Use read_file to read the "
                                 "image path, or suggest the user switch to a vision-capable model (OpenAI gpt-4o, "
                                 "Claude, or Gemini).");
    } else {
        // The bytes are encoded as they are; the media type says PNG whatever their real format.
        const QString base64 = QString::fromLatin1(bytes.toBase64());
        // The "claude" provider gets a base64 source block; every other provider gets an image_url
        // part holding a data URL.
        const QJsonObject image =
            providerId == QLatin1String("claude")
                ? QJsonObject{{QStringLiteral("type"), QStringLiteral("image")},
                              {QStringLiteral("source"),
                               QJsonObject{{QStringLiteral("type"), QStringLiteral("base64")},
                                           {QStringLiteral("media_type"), QStringLiteral("image/png")},
                                           {QStringLiteral("data"), base64}}}}
                : QJsonObject{
                      {QStringLiteral("type"), QStringLiteral("image_url")},
                      {QStringLiteral("image_url"),
                       QJsonObject{{QStringLiteral("url"), QStringLiteral("data:image/png;base64,") + base64}}}};
        const QJsonObject textPart{
            {QStringLiteral("type"), QStringLiteral("text")},
            {QStringLiteral("text"), prompt.isEmpty() ? QStringLiteral("What's in this image?") : prompt}};
        // The image part comes before the text part.
        content = QJsonArray{image, textPart};
    }
    // The entry is replaced whole: any keys other than role and content are dropped.
    history[last] = QJsonObject{{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), content}};
}

} // namespace zd
