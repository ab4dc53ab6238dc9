// Feeds arbitrary bytes, cut into receives of a size chosen by the first input byte, through
// the bridge's connection reading: the request head (with its size cap), the head parser, the
// body by its announced length, then WebSocket messages from the bytes that follow.
#include "bridge/HTTPRequest.h"
#include "bridge/HttpReply.h"
#include "bridge/Reader.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const qsizetype chunk = 1 + data[0] % 64;
    const QByteArray input(reinterpret_cast<const char *>(data + 1), static_cast<qsizetype>(size - 1));
    zd::Reader reader(std::make_unique<zd::MemorySource>(input, chunk), 1 << 20);

    const zd::Reader::Head head = reader.readHead();
    if (head.status != zd::Reader::HeadStatus::Complete)
        return 0;
    const std::optional<zd::HTTPRequest> request = zd::HTTPRequest::parse(head.bytes);
    if (!request) {
        zd::HttpReply::json(400, R"({"ok":false,"error":"bad request"})");
        return 0;
    }
    const zd::RequestBody body = zd::RequestBody::read(reader, *request, 4096);
    if (body.status == zd::RequestBody::Status::TooLarge)
        return 0;
    if (body.bytes.size() > 4096)
        __builtin_trap();
    zd::HttpReply::build(200, zd::HttpReply::corsHeaders(), body.bytes);
    for (int i = 0; i < 64 && reader.readFrame(); ++i) {
    }
    return 0;
}
