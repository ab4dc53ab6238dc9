// The conversation store where the chat waits on it.
//
// History: messagesForLLM on a conversation of 1,000 messages (about 5 MB of text, so a
// 128k-token window compacts it), against one pass that only counts the same scalars, the
// least any estimate must do.
//
// Saving: a store of about 40 MB. The GUI thread's part of a save (taking the snapshot, and the
// copy the next streamed write then makes of what the snapshot shares), and the whole save
// until the file is on disk, both against writeFileAtomically of the same bytes.
#include "RatioReporter.h"
#include "agent/ConversationStore.h"
#include "core/files/AtomicFile.h"
#include "core/l10n/L10n.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

QString messageText(int i, int repeat)
{
    QString text;
    for (int r = 0; r < repeat; ++r)
        text += QStringLiteral(
                    "第%1条消息：商品“无线耳机”已上架，价格 $19.99。 The listing \"wireless earbuds\" went live;\n"
                    "📋 list_tables...\nchecked\tstock and price at 12:00 — all fine. ")
                    .arg(i);
    return text;
}

QList<zd::LocalMessage> historyMessages()
{
    static const QList<zd::LocalMessage> messages = [] {
        QList<zd::LocalMessage> out;
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (int i = 0; i < 1000; ++i)
            out.append(zd::LocalMessage{QString::number(i),
                                        i % 2 ? QStringLiteral("assistant") : QStringLiteral("user"),
                                        messageText(i, 30), now});
        return out;
    }();
    return messages;
}

void HistoryForModel(benchmark::State &state)
{
    const QList<zd::LocalMessage> messages = historyMessages();
    for (auto _ : state)
        benchmark::DoNotOptimize(zd::ConversationStore::historyFor(messages, 128000));
    qsizetype bytes = 0;
    for (const zd::LocalMessage &message : messages)
        bytes += message.content.toUtf8().size();
    state.counters["text_MB"] = double(bytes) / 1e6;
}

void CountScalarsOnce(benchmark::State &state)
{
    const QList<zd::LocalMessage> messages = historyMessages();
    for (auto _ : state) {
        qint64 ideographs = 0;
        qint64 others = 0;
        for (const zd::LocalMessage &message : messages)
            for (const QChar c : message.content) {
                const char16_t unit = c.unicode();
                if (unit >= 0x4E00 && unit <= 0x9FFF)
                    ++ideographs;
                else if (!c.isLowSurrogate())
                    ++others;
            }
        benchmark::DoNotOptimize(ideographs + others / 4);
    }
}

// A store of about 40 MB loaded from its file.
struct BigStore {
    QTemporaryDir dir;
    zd::L10n l10n{QString()};
    std::unique_ptr<zd::ConversationStore> store;
    QByteArray bytes;

    BigStore()
    {
        QList<zd::LocalConversation> conversations;
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (int c = 0; c < 43; ++c) {
            zd::LocalConversation conversation{
                QStringLiteral("C%1").arg(c), QStringLiteral("对话 %1").arg(c), {}, now, now};
            for (int m = 0; m < 250; ++m)
                conversation.messages.append(zd::LocalMessage{
                    QStringLiteral("M%1-%2").arg(c).arg(m),
                    m % 2 ? QStringLiteral("assistant") : QStringLiteral("user"), messageText(m, 20), now});
            conversations.append(conversation);
        }
        bytes = zd::ConversationStore::encode(conversations);
        zd::writeFileAtomically(dir.filePath(QStringLiteral("conversations.json")), bytes, 0600);
        store = std::make_unique<zd::ConversationStore>(dir.path(), l10n);
    }
};

BigStore &bigStore()
{
    static BigStore big;
    return big;
}

void SaveOnTheGuiThread(benchmark::State &state)
{
    zd::ConversationStore &store = *bigStore().store;
    const QString conversation = store.conversations().first().id;
    const QString message = store.conversations().first().messages.last().id;
    int i = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        store.saveAfterResponse();
        store.updateMessage(conversation, message, QString::number(i++));
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        store.flush();
    }
}

void SaveUntilOnDisk(benchmark::State &state)
{
    zd::ConversationStore &store = *bigStore().store;
    for (auto _ : state) {
        store.saveAfterResponse();
        store.flush();
    }
}

void EncodeOnly(benchmark::State &state)
{
    zd::ConversationStore &store = *bigStore().store;
    for (auto _ : state)
        benchmark::DoNotOptimize(zd::ConversationStore::encode(store.conversations()));
}

void WriteAtomically(benchmark::State &state)
{
    BigStore &big = bigStore();
    const QString path = big.dir.filePath(QStringLiteral("plain.json"));
    for (auto _ : state)
        zd::writeFileAtomically(path, big.bytes, 0600);
    state.counters["file_MB"] = double(big.bytes.size()) / 1e6;
}

} // namespace

BENCHMARK(HistoryForModel)->Unit(benchmark::kMillisecond);
BENCHMARK(CountScalarsOnce)->Unit(benchmark::kMillisecond);
// One unit for the three: the ratios divide their times as reported.
BENCHMARK(SaveOnTheGuiThread)->UseManualTime()->Iterations(10)->Unit(benchmark::kMicrosecond);
BENCHMARK(SaveUntilOnDisk)->UseRealTime()->Iterations(10)->Unit(benchmark::kMicrosecond);
BENCHMARK(EncodeOnly)->UseRealTime()->Iterations(10)->Unit(benchmark::kMicrosecond);
BENCHMARK(WriteAtomically)->UseRealTime()->Iterations(10)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    return zd::bench::runWithRatios(
        argc, argv,
        {{"messagesForLLM / one counting pass", "HistoryForModel", "CountScalarsOnce"},
         {"save, GUI thread / writeFileAtomically", "SaveOnTheGuiThread/iterations:10/manual_time",
          "WriteAtomically/iterations:10/real_time"},
         {"save until on disk / writeFileAtomically", "SaveUntilOnDisk/iterations:10/real_time",
          "WriteAtomically/iterations:10/real_time"}});
}
