// The chat's message list, where a conversation's length could cost: opening a conversation
// of 2,000 messages up to its first painted frame against one of 20 (bubbles are made only
// near the visible area, so the long one should stay within 2x), and the GUI thread's work for
// one streamed piece (the store's update, the list's redraw of that bubble, the paint) in a
// conversation of 500 messages against one of 5 (within 1.5x). Both read the same turn log of
// 2,000 votes.
#include "RatioReporter.h"

#include "agent/ConversationStore.h"
#include "core/l10n/L10n.h"
#include "core/telemetry/Telemetry.h"
#include "gui/chat/MessageList.h"
#include "support/TempHome.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using zd::ConversationStore;
using zd::MessageList;

// A home with one conversation per size, each alternating questions and answers of a few
// lines with a link, and a turn log voting on 2,000 turns.
struct Fixture {
    zd::test::ScopedTempHome home;
    zd::L10n l10n{QStringLiteral(":/i18n")};
    ConversationStore store{home.file(QStringLiteral(".zadodeduv")), l10n};
    zd::Telemetry telemetry{home.file(QStringLiteral("turns.jsonl"))};
    std::map<int, QString> conversations;
    std::map<int, QString> lastAnswer;

    Fixture()
    {
        l10n.setLang(QStringLiteral("en"));
        for (int size : {5, 20, 500, 2000}) {
            const QString id = store.newConversation();
            for (int i = 0; i < size; ++i) {
                const bool answer = i % 2 == 1;
                const QString text =
                    answer ? QStringLiteral("Answer %1: the catalogue holds 1,234 products; 56 wait for translation. "
                                            "Details at https://example.com/report/%1 and in the task log.\n"
                                            "- first point\n- second point")
                                 .arg(i)
                           : QStringLiteral("Question %1: how many products are waiting?").arg(i);
                const QString message =
                    *store.addMessage(answer ? QStringLiteral("assistant") : QStringLiteral("user"), text);
                if (answer)
                    lastAnswer[size] = message;
            }
            conversations[size] = id;
        }
        for (int i = 0; i < 2000; ++i)
            telemetry.recordVote(QStringLiteral("turn-%1").arg(i),
                                 i % 3 ? zd::Telemetry::Vote::Up : zd::Telemetry::Vote::Down);
        telemetry.flush();
    }
};

Fixture &fixture()
{
    static Fixture f;
    return f;
}

void FirstPaint(benchmark::State &state)
{
    Fixture &f = fixture();
    const QString id = f.conversations.at(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto list = std::make_unique<MessageList>(f.store, f.telemetry, f.l10n);
        list->resize(800, 600);
        list->showConversation(id);
        list->show();
        QPixmap frame = list->grab();
        benchmark::DoNotOptimize(frame);
        state.PauseTiming();
        list.reset();
        QCoreApplication::processEvents(); // the bubbles' deferred deletes
        state.ResumeTiming();
    }
}

void StreamedPiece(benchmark::State &state)
{
    Fixture &f = fixture();
    const int size = static_cast<int>(state.range(0));
    const QString id = f.conversations.at(size);
    const QString answer = f.lastAnswer.at(size);
    MessageList list(f.store, f.telemetry, f.l10n);
    QObject::connect(&f.store, &ConversationStore::messageChanged, &list,
                     [&list](const QString &conversation, const QString &message) {
                         if (list.conversationId() == conversation)
                             list.updateMessage(message);
                     });
    list.resize(800, 600);
    list.showConversation(id);
    list.show();
    list.scrollToBottom();
    QString content;
    int pieces = 0;
    for (auto _ : state) {
        if (++pieces % 200 == 0) {
            state.PauseTiming();
            content.clear(); // every run streams the same lengths
            state.ResumeTiming();
        }
        content += QStringLiteral("piece %1 of the answer, ").arg(pieces % 200);
        f.store.updateMessage(id, answer, content);
        list.viewport()->repaint();
    }
}

} // namespace

BENCHMARK(FirstPaint)->Arg(20)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(StreamedPiece)->Arg(5)->Arg(500)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return zd::bench::runWithRatios<QApplication>(
        argc, argv,
        {{"first paint, 2000 messages / 20", "FirstPaint/2000", "FirstPaint/20"},
         {"streamed piece, 500 messages / 5", "StreamedPiece/500", "StreamedPiece/5"}});
}
