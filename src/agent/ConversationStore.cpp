#include "agent/ConversationStore.h"

#include "core/Error.h"
#include "core/Log.h"
#include "core/Paths.h"
#include "core/files/AtomicFile.h"
#include "core/files/CoalescingFileWriter.h"
#include "core/l10n/L10n.h"
#include "core/text/Text.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <cerrno>
#include <cmath>

namespace zd {

namespace {

const QString kFileName = QStringLiteral("conversations.json");

// Dates in the file are seconds since 2001-01-01T00:00:00Z.
constexpr qint64 kReferenceEpochMs = 978307200000;
// Beyond some 30 million years a number is no date this program wrote.
constexpr double kLargestSeconds = 1e15;

double referenceSeconds(const QDateTime &time)
{
    if (!time.isValid())
        return 0;
    return double(time.toMSecsSinceEpoch() - kReferenceEpochMs) / 1000.0;
}

std::optional<QDateTime> dateFromReferenceSeconds(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double seconds = value.toDouble();
    if (!std::isfinite(seconds) || std::fabs(seconds) > kLargestSeconds)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(std::llround(seconds * 1000.0) + kReferenceEpochMs, Qt::UTC);
}

// JSON text of a string, escaped as the standard requires (nothing more).
void appendString(QByteArray &out, const QString &text)
{
    static constexpr char kHex[] = "0123456789abcdef";
    const QByteArray utf8 = text.toUtf8();
    out.append('"');
    const char *data = utf8.constData();
    qsizetype run = 0;
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(data[i]);
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        out.append(data + run, i - run);
        run = i + 1;
        switch (c) {
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        case '\n': out.append("\\n"); break;
        case '\r': out.append("\\r"); break;
        case '\t': out.append("\\t"); break;
        case '\b': out.append("\\b"); break;
        case '\f': out.append("\\f"); break;
        default:
            out.append("\\u00");
            out.append(kHex[c >> 4]);
            out.append(kHex[c & 0xF]);
        }
    }
    out.append(data + run, utf8.size() - run);
    out.append('"');
}

void appendDate(QByteArray &out, const QDateTime &time)
{
    out.append(text::formatDouble(referenceSeconds(time)).toLatin1());
}

std::optional<QString> requireString(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

std::optional<LocalMessage> decodeMessage(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    auto id = requireString(object, QStringLiteral("id"));
    auto role = requireString(object, QStringLiteral("role"));
    auto content = requireString(object, QStringLiteral("content"));
    auto timestamp = dateFromReferenceSeconds(object.value(QStringLiteral("timestamp")));
    if (!id || !role || !content || !timestamp)
        return std::nullopt;
    return LocalMessage{*id, *role, *content, *timestamp};
}

std::optional<LocalConversation> decodeConversation(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    auto id = requireString(object, QStringLiteral("id"));
    auto title = requireString(object, QStringLiteral("title"));
    auto createdAt = dateFromReferenceSeconds(object.value(QStringLiteral("createdAt")));
    auto updatedAt = dateFromReferenceSeconds(object.value(QStringLiteral("updatedAt")));
    const QJsonValue messages = object.value(QStringLiteral("messages"));
    if (!id || !title || !createdAt || !updatedAt || !messages.isArray())
        return std::nullopt;
    LocalConversation conversation{*id, *title, {}, *createdAt, *updatedAt};
    const QJsonArray list = messages.toArray();
    conversation.messages.reserve(list.size());
    for (const QJsonValue &entry : list) {
        auto message = decodeMessage(entry);
        if (!message)
            return std::nullopt;
        conversation.messages.append(std::move(*message));
    }
    return conversation;
}

QJsonObject historyEntry(const QString &role, const QString &content)
{
    return QJsonObject{{QStringLiteral("role"), role}, {QStringLiteral("content"), content}};
}

// A line the turn wrote for a tool call ("📋 list_tables..."), told from text by its form.
bool isToolLine(const QString &line)
{
    return line.contains(QLatin1String("...")) && text::graphemeCount(line) < 50;
}

// The older part of a history as one text: a line per user message ("Turn n: User: ..."),
// the tools and the text of each assistant message.
QString compactedSummary(const QList<const LocalMessage *> &older)
{
    QStringList lines;
    qint64 turn = 1;
    for (const LocalMessage *message : older) {
        if (message->role == QLatin1String("user")) {
            lines << QStringLiteral("Turn ") + QString::number(turn) + QStringLiteral(": User: ") +
                         text::graphemePrefix(message->content, 120);
            ++turn;
        } else if (message->role == QLatin1String("assistant")) {
            QStringList tools;
            QStringList texts;
            for (const QString &line : message->content.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
                (isToolLine(line) ? tools : texts) << line;
            if (!tools.isEmpty()) {
                QStringList used;
                for (const QString &tool : tools.mid(0, 3))
                    used << text::trimHorizontalSpace(tool);
                lines << QStringLiteral("  Assistant used: ") + used.join(QStringLiteral(", "));
            }
            const QString said = text::graphemePrefix(texts.join(QLatin1Char(' ')), 150);
            if (!said.isEmpty())
                lines << QStringLiteral("  Assistant: ") + said;
        }
    }
    const QString summary = QStringLiteral("[COMPACTED HISTORY — ") + QString::number(older.size()) +
                            QStringLiteral(" messages summarized]\n") + lines.join(QLatin1Char('\n'));
    return text::graphemePrefix(summary, 3000);
}

} // namespace

ConversationStore::ConversationStore(QString folder, L10n &l10n, QObject *parent)
    : QObject(parent), folder_(std::move(folder)), l10n_(l10n)
{
    if (!Paths::ensureDir(folder_, 0700))
        consoleLine(QStringLiteral("[Zadodeduv] cannot create the folder ") + folder_ +
                    QStringLiteral("; conversations are kept in memory only"));
    load();
    writer_ = std::make_unique<CoalescingFileWriter>(savePath(), 0600, kFileName);
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &ConversationStore::flush);
}

ConversationStore::~ConversationStore() = default;

ConversationStore &ConversationStore::shared()
{
    static ConversationStore *store = [] {
        auto *created = new ConversationStore(Paths::dotZadodeduvDir(), L10n::shared());
        if (QCoreApplication *app = QCoreApplication::instance(); app && created->thread() != app->thread())
            created->moveToThread(app->thread());
        return created;
    }();
    return *store;
}

QString ConversationStore::savePath() const
{
    return folder_ + QLatin1Char('/') + kFileName;
}

void ConversationStore::load()
{
    const QString path = savePath();
    QByteArray bytes;
    try {
        bytes = readWholeFile(path);
    } catch (const Error &e) {
        if (e.code() == ENOENT)
            return;
    }
    std::optional<QList<LocalConversation>> decoded = decode(bytes);
    if (decoded) {
        conversations_ = std::move(*decoded);
        if (!conversations_.isEmpty())
            activeId_ = conversations_.first().id;
        return;
    }
    // Saving over it would destroy every conversation it may still hold.
    if (const std::optional<QString> kept = setFileAside(path, QStringLiteral("unreadable"))) {
        consoleLine(QStringLiteral("[Zadodeduv] conversations.json could not be read; kept it as ") +
                    QFileInfo(*kept).fileName() + QStringLiteral(" and started with no conversations"));
    } else {
        savesAllowed_ = false;
        consoleLine(QStringLiteral("[Zadodeduv] conversations.json could not be read nor set aside; "
                                   "conversations of this session are not saved"));
    }
}

void ConversationStore::save()
{
    if (!savesAllowed_)
        return;
    // The list's data is shared, not copied: the writer serialises the state of this moment
    // while the GUI thread goes on changing its own copy.
    writer_->save([snapshot = conversations_] { return encode(snapshot); });
}

void ConversationStore::flush()
{
    writer_->flush();
}

qsizetype ConversationStore::indexOf(const QString &id) const
{
    for (qsizetype i = 0; i < conversations_.size(); ++i)
        if (conversations_[i].id == id)
            return i;
    return -1;
}

const LocalConversation *ConversationStore::conversation(const QString &id) const
{
    const qsizetype i = indexOf(id);
    return i < 0 ? nullptr : &conversations_[i];
}

const LocalConversation *ConversationStore::activeConversation() const
{
    return activeId_ ? conversation(*activeId_) : nullptr;
}

void ConversationStore::setActiveConversationId(const std::optional<QString> &id)
{
    if (id == activeId_)
        return;
    activeId_ = id;
    emit activeConversationChanged();
}

QString ConversationStore::newConversation()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    LocalConversation conversation{text::newUuid(), l10n_.t(QStringLiteral("chat.new")), {}, now, now};
    const QString id = conversation.id;
    conversations_.prepend(std::move(conversation));
    activeId_ = id;
    save();
    emit conversationsChanged();
    emit activeConversationChanged();
    return id;
}

std::optional<QString> ConversationStore::addMessage(const QString &role, const QString &content)
{
    const qsizetype i = activeId_ ? indexOf(*activeId_) : -1;
    if (i < 0)
        return std::nullopt;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    LocalConversation &conversation = conversations_[i];
    const QString id = text::newUuid();
    conversation.messages.append(LocalMessage{id, role, content, now});
    conversation.updatedAt = now;
    if (conversation.messages.size() == 1 && role == QLatin1String("user"))
        conversation.title = text::graphemePrefix(content, 40);
    save();
    emit conversationsChanged();
    return id;
}

void ConversationStore::updateLastMessage(const QString &content)
{
    if (activeId_)
        updateLastMessage(content, *activeId_);
}

void ConversationStore::updateLastMessage(const QString &content, const QString &conversationId)
{
    const qsizetype i = indexOf(conversationId);
    if (i < 0 || conversations_[i].messages.isEmpty())
        return;
    LocalMessage &last = conversations_[i].messages.last();
    last.content = content;
    emit messageChanged(conversationId, last.id);
}

bool ConversationStore::updateMessage(const QString &conversationId, const QString &messageId, const QString &content)
{
    const qsizetype i = indexOf(conversationId);
    if (i < 0)
        return false;
    // A turn writes into its own message, which is nearly always the last one.
    const QList<LocalMessage> &messages = std::as_const(conversations_)[i].messages;
    for (qsizetype m = messages.size() - 1; m >= 0; --m) {
        if (messages[m].id != messageId)
            continue;
        conversations_[i].messages[m].content = content;
        emit messageChanged(conversationId, messageId);
        return true;
    }
    return false;
}

std::optional<QString> ConversationStore::messageContent(const QString &conversationId, const QString &messageId) const
{
    const LocalConversation *found = conversation(conversationId);
    if (!found)
        return std::nullopt;
    for (qsizetype m = found->messages.size() - 1; m >= 0; --m)
        if (found->messages[m].id == messageId)
            return found->messages[m].content;
    return std::nullopt;
}

void ConversationStore::saveAfterResponse()
{
    save();
}

void ConversationStore::deleteConversation(const QString &id)
{
    const qsizetype removed = conversations_.removeIf([&](const LocalConversation &c) { return c.id == id; });
    const bool wasActive = activeId_ == id;
    if (wasActive)
        activeId_ = conversations_.isEmpty() ? std::nullopt : std::optional<QString>(conversations_.first().id);
    save();
    if (removed > 0)
        emit conversationsChanged();
    if (wasActive)
        emit activeConversationChanged();
}

qint64 ConversationStore::estimateTokens(const QString &text)
{
    qint64 ideographs = 0;
    qint64 others = 0;
    const QChar *data = text.constData();
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t unit = data[i].unicode();
        if (unit >= 0x4E00 && unit <= 0x9FFF)
            ++ideographs;
        else if (!(QChar::isLowSurrogate(unit) && i > 0 && QChar::isHighSurrogate(data[i - 1].unicode())))
            ++others; // a surrogate pair is one scalar
    }
    return ideographs + others / 4;
}

QJsonArray ConversationStore::messagesForLLM(qint64 contextWindowSize) const
{
    const LocalConversation *active = activeConversation();
    return active ? historyFor(active->messages, contextWindowSize) : QJsonArray();
}

QJsonArray ConversationStore::historyFor(const QList<LocalMessage> &messages, qint64 contextWindowSize)
{
    QList<const LocalMessage *> sent;
    QList<qint64> estimates;
    sent.reserve(messages.size());
    estimates.reserve(messages.size());
    qint64 total = 0;
    for (const LocalMessage &message : messages) {
        if (message.content.isEmpty())
            continue;
        sent.append(&message);
        estimates.append(estimateTokens(message.content));
        total += estimates.last();
    }

    const auto entries = [](const QList<const LocalMessage *> &list, qsizetype from, QJsonArray out) {
        for (qsizetype i = from; i < list.size(); ++i)
            out.append(historyEntry(list[i]->role, list[i]->content));
        return out;
    };

    const auto budget = static_cast<qint64>(double(contextWindowSize) * 0.7);
    if (total <= budget)
        return entries(sent, 0, {});

    // Walk back from the newest message while the recent part fits; the newest always goes.
    const auto recentBudget = static_cast<qint64>(double(budget) * 0.6);
    qsizetype firstRecent = sent.size();
    qint64 running = 0;
    for (qsizetype i = sent.size() - 1; i >= 0; --i) {
        running += estimates[i];
        if (running > recentBudget && firstRecent < sent.size())
            break;
        firstRecent = i;
    }
    if (firstRecent == 0)
        return entries(sent, 0, {});
    const QString summary = compactedSummary(sent.mid(0, firstRecent));
    return entries(sent, firstRecent, QJsonArray{historyEntry(QStringLiteral("system"), summary)});
}

QByteArray ConversationStore::encode(const QList<LocalConversation> &conversations)
{
    QByteArray out;
    qsizetype estimate = 2;
    for (const LocalConversation &c : conversations)
        for (const LocalMessage &m : c.messages)
            estimate += m.content.size() + 120;
    out.reserve(estimate);
    out.append('[');
    bool firstConversation = true;
    for (const LocalConversation &c : conversations) {
        if (!firstConversation)
            out.append(',');
        firstConversation = false;
        out.append("{\"id\":");
        appendString(out, c.id);
        out.append(",\"title\":");
        appendString(out, c.title);
        out.append(",\"messages\":[");
        bool firstMessage = true;
        for (const LocalMessage &m : c.messages) {
            if (!firstMessage)
                out.append(',');
            firstMessage = false;
            out.append("{\"id\":");
            appendString(out, m.id);
            out.append(",\"role\":");
            appendString(out, m.role);
            out.append(",\"content\":");
            appendString(out, m.content);
            out.append(",\"timestamp\":");
            appendDate(out, m.timestamp);
            out.append('}');
        }
        out.append("],\"createdAt\":");
        appendDate(out, c.createdAt);
        out.append(",\"updatedAt\":");
        appendDate(out, c.updatedAt);
        out.append('}');
    }
    out.append(']');
    return out;
}

std::optional<QList<LocalConversation>> ConversationStore::decode(const QByteArray &bytes)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    const QJsonArray list = document.array();
    QList<LocalConversation> out;
    out.reserve(list.size());
    for (const QJsonValue &entry : list) {
        auto conversation = decodeConversation(entry);
        if (!conversation)
            return std::nullopt;
        out.append(std::move(*conversation));
    }
    return out;
}

} // namespace zd
