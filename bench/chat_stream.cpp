// Reading a streamed chat answer: 100k text pieces in about 10 MB of server-sent events, fed to
// the client's stream reader in 16 KiB chunks as the network delivers them, against parsing
// the same JSON payloads alone (already split into lines). The reader should stay within 1.5x
// of the bare parse: line splitting, event handling and the growing answer cost little.
#include "llm/ChatStreamReader.h"

#include <QJsonDocument>
#include <QList>

#include <benchmark/benchmark.h>

namespace {

// Each stream carries this many content pieces, and ClientReadsStream checks that its callback
// fired exactly this many times in every iteration.
constexpr int kPieces = 100000;
// At 16 KiB per feed, a body of about 10 MB takes roughly 640 feeds. The last slice is shorter,
// and an event can be split across two feeds.
constexpr qsizetype kChunk = 16 * 1024;

// body is the whole server-sent text as the reader receives it. payloads holds the same JSON
// objects without the "data: " framing, already split apart for the bare parse.
struct Stream {
    QByteArray body;
    QList<QByteArray> payloads;
};

const Stream &makeStream(zd::LLMWireStyle style)
{
    // Both styles build the same 100k pieces and differ only in the JSON around each piece. The
    // piece text has no quotes or backslashes, so it is spliced into the JSON string unescaped.
    static const auto build = [](zd::LLMWireStyle s) {
        Stream out;
        // Reserving 11 MiB up front covers the roughly 10 MB body, so the appends in the loop do
        // not reallocate.
        out.body.reserve(11 * 1024 * 1024);
        for (int i = 0; i < kPieces; ++i) {
            const QByteArray piece = "piece " + QByteArray::number(i) + " of the answer, ";
            QByteArray payload;
            if (s == zd::LLMWireStyle::openAI)
                payload =
                    R"({"id":"chatcmpl-0123456789","object":"chat.completion.chunk","choices":[{"index":0,"delta":{"content":")" +
                    piece + R"("}}]})";
            else
                payload = R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":")" + piece +
                          R"("},"pad":"0123456789012345678901234567890"})";
            out.payloads.append(payload);
            // Each event is "data: ", the payload, and a blank line, which ends the event.
            out.body += "data: " + payload + "\n\n";
        }
        // The closing event goes only into body and never into payloads. The reader sees it, but
        // BareJsonParse does not parse it.
        out.body += s == zd::LLMWireStyle::openAI ? "data: [DONE]\n\n" : "data: {\"type\":\"message_stop\"}\n\n";
        return out;
    };
    // These static locals are built on the first call, and each benchmark makes that call before
    // its timed loop, so the build is never timed.
    static const Stream openAI = build(zd::LLMWireStyle::openAI);
    static const Stream anthropic = build(zd::LLMWireStyle::anthropic);
    return style == zd::LLMWireStyle::openAI ? openAI : anthropic;
}

void ClientReadsStream(benchmark::State &state, zd::LLMWireStyle style)
{
    const Stream &stream = makeStream(style);
    for (auto _ : state) {
        qsizetype pieces = 0;
        // A fresh reader each iteration, so the answer it accumulates starts empty. The callback
        // counts every text piece it reports.
        zd::ChatStreamReader reader(style, true, [&](const QString &) { ++pieces; });
        const QByteArrayView body(stream.body);
        for (qsizetype i = 0; i < body.size(); i += kChunk)
            reader.feed(body.sliced(i, std::min(kChunk, body.size() - i)));
        QJsonObject message = reader.finish();
        if (pieces != kPieces)
            state.SkipWithError("pieces lost");
        benchmark::DoNotOptimize(message);
    }
    // Both benchmarks report the full body size per iteration, even though the bare parse reads
    // only the payloads. This keeps their bytes-per-second figures on one scale.
    state.SetBytesProcessed(state.iterations() * stream.body.size());
}

void BareJsonParse(benchmark::State &state, zd::LLMWireStyle style)
{
    const Stream &stream = makeStream(style);
    for (auto _ : state) {
        // Only the JSON parse of each payload, with no line splitting or event handling.
        for (const QByteArray &payload : stream.payloads) {
            QJsonDocument doc = QJsonDocument::fromJson(payload);
            benchmark::DoNotOptimize(doc);
        }
    }
    state.SetBytesProcessed(state.iterations() * stream.body.size());
}

} // namespace

BENCHMARK_CAPTURE(ClientReadsStream, openai, zd::LLMWireStyle::openAI)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BareJsonParse, openai, zd::LLMWireStyle::openAI)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ClientReadsStream, anthropic, zd::LLMWireStyle::anthropic)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BareJsonParse, anthropic, zd::LLMWireStyle::anthropic)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
