// Reads WebSocket messages from arbitrary bytes cut into receives of a size chosen by the first
// input byte, and checks that every message read back from the server's own frame writer is
// the message written.
#include "bridge/Reader.h"
#include "bridge/WebSocket.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const qsizetype chunk = 1 + data[0] % 32;
    const QByteArray input(reinterpret_cast<const char *>(data + 1), static_cast<qsizetype>(size - 1));

    zd::Reader reader(std::make_unique<zd::MemorySource>(input, chunk), 1 << 20);
    qsizetype total = 0;
    while (std::optional<zd::ws::Message> message = reader.readFrame()) {
        total += message->payload.size();
        if (message->opcode > 15 || total > input.size())
            __builtin_trap();
    }

    // The writer's frames, with the input as payload, read back unchanged.
    const quint8 opcode = data[0] % 3 == 0 ? zd::ws::kPing : zd::ws::kText;
    zd::Reader echo(std::make_unique<zd::MemorySource>(zd::ws::encodeFrame(opcode, input), chunk), 1 << 20);
    const std::optional<zd::ws::Message> back = echo.readFrame();
    if (!back || back->opcode != opcode || back->payload != input || echo.readFrame())
        __builtin_trap();
    return 0;
}
