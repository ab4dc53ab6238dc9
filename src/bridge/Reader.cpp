/*
 * Buffers bytes from a ByteSource and parses them as an HTTP head followed by WebSocket frames.
 * buf_ holds received bytes and pos_ marks the first unread one. fill appends one chunk and
 * compact reclaims the consumed space, while ensure calls fill until enough bytes are waiting.
 * readHead scans for the blank line that ends the head. readFrame decodes frames, collects
 * fragmented data messages in fragAcc_ and returns control frames at once. A receive of zero or
 * less, or an oversized frame, sets eof_, after which no more bytes are received.
 */
#include "bridge/Reader.h"

#include <algorithm>

namespace zd {

namespace {
constexpr QByteArrayView kHeadEnd("\r\n\r\n");
}

Reader::Reader(std::unique_ptr<ByteSource> source, qint64 maxMessageBytes)
    : source_(std::move(source)), maxMessageBytes_(maxMessageBytes)
{
}

void Reader::compact()
{
    // Bytes are shifted down only when the consumed part is at least as large as the rest. With
    // pos_ 100 of 150 bytes, 100 >= 50, so the buffer is shifted; with pos_ 40, 40 < 110, so it is
    // left in place. This bounds the copying.
    if (pos_ == 0)
        return;
    if (pos_ == buf_.size()) {
        buf_.resize(0);
        pos_ = 0;
    } else if (pos_ >= buf_.size() - pos_) {
        buf_.remove(0, pos_);
        pos_ = 0;
    }
}

bool Reader::fill()
{
    if (eof_)
        return false;
    compact();
    // scratch_ is sized once and reused for every receive.
    if (scratch_.size() != kReceiveChunk)
        scratch_.resize(kReceiveChunk);
    const qsizetype n = source_->receive(scratch_.data(), kReceiveChunk);
    if (n <= 0) {
        eof_ = true;
        return false;
    }
    buf_.append(scratch_.constData(), n);
    return true;
}

Reader::Head Reader::readHead()
{
    for (;;) {
        const qsizetype available = buffered();
        // headScanned_ is an offset from pos_ that remembers how far earlier passes looked, so
        // each pass starts near the new data rather than at pos_.
        const qsizetype found = buf_.indexOf(kHeadEnd, pos_ + headScanned_);
        if (found >= 0) {
            const qsizetype length = found - pos_;
            headScanned_ = 0;
            if (length > kMaxHeadBytes) {
                markRequestBytesUnread();
                return {HeadStatus::TooLarge, {}};
            }
            Head head{HeadStatus::Complete, buf_.mid(pos_, length)};
            // The returned head leaves out the delimiter, and pos_ moves past it.
            pos_ = found + kHeadEnd.size();
            return head;
        }
        // A delimiter can still start in the last three bytes.
        headScanned_ = std::max<qsizetype>(0, available - (kHeadEnd.size() - 1));
        // With 10 bytes waiting, headScanned_ becomes 7. Once more than kMaxHeadBytes have been
        // scanned without a delimiter, the head counts as too large.
        if (headScanned_ > kMaxHeadBytes) {
            headScanned_ = 0;
            markRequestBytesUnread();
            return {HeadStatus::TooLarge, {}};
        }
        if (!fill())
            return {HeadStatus::Ended, {}};
    }
}

bool Reader::ensure(qint64 n)
{
    while (buffered() < n) {
        if (!fill())
            return false;
    }
    return true;
}

QByteArray Reader::take(qsizetype n)
{
    QByteArray bytes = buf_.mid(pos_, n);
    pos_ += n;
    return bytes;
}

quint8 Reader::takeByte()
{
    return static_cast<quint8>(buf_.at(pos_++));
}

std::optional<QByteArray> Reader::readN(qint64 n)
{
    // A length of zero or less gives an empty array without reading.
    if (n <= 0)
        return QByteArray();
    if (!ensure(n))
        return std::nullopt;
    return take(static_cast<qsizetype>(n));
}

std::optional<ws::Message> Reader::readFrame()
{
    for (;;) {
        if (!ensure(2))
            return std::nullopt;
        const quint8 b0 = takeByte();
        const quint8 b1 = takeByte();

        // A 7-bit length, with 126 meaning a 16-bit big-endian length follows and 127 meaning a
        // 64-bit one. A 64-bit length with its top bit set ends the stream.
        quint64 length = b1 & 0x7F;
        if (length == 126) {
            if (!ensure(2))
                return std::nullopt;
            length = (quint64(takeByte()) << 8) | takeByte();
        } else if (length == 127) {
            if (!ensure(8))
                return std::nullopt;
            length = 0;
            for (int i = 0; i < 8; ++i)
                length = (length << 8) | takeByte();
            if (length >> 63) {
                eof_ = true;
                return std::nullopt;
            }
        }

        const quint8 opcode = b0 & 0x0F;
        const bool fin = (b0 & 0x80) != 0;
        const bool control = ws::isControl(opcode);
        // For a continuation, the limit also counts the bytes already collected: with a limit of
        // 1000, 900 collected and a 200-byte fragment, the total is 1100, so the stream ends.
        const quint64 collected = (control || opcode != ws::kContinuation) ? 0 : quint64(fragAcc_.size());
        if (length > quint64(maxMessageBytes_) || collected + length > quint64(maxMessageBytes_)) {
            eof_ = true;
            return std::nullopt;
        }

        quint8 mask[4] = {0, 0, 0, 0};
        const bool masked = (b1 & 0x80) != 0;
        if (masked) {
            if (!ensure(4))
                return std::nullopt;
            for (quint8 &m : mask)
                m = takeByte();
        }

        std::optional<QByteArray> payload = readN(static_cast<qint64>(length));
        if (!payload)
            return std::nullopt;
        if (masked) {
            char *p = payload->data();
            const qsizetype size = payload->size();
            for (qsizetype i = 0; i < size; ++i)
                p[i] = static_cast<char>(p[i] ^ mask[i & 3]);
        }

        // A control frame that arrives between fragments is returned without touching fragAcc_.
        if (control)
            return ws::Message{opcode, std::move(*payload)};
        if (opcode != ws::kContinuation) {
            // A new data frame replaces any unfinished collection.
            fragOpcode_ = opcode;
            fragAcc_ = std::move(*payload);
        } else {
            fragAcc_.append(*payload);
        }
        // Only a final frame returns the whole message and resets the collection; otherwise the
        // loop reads the next frame.
        if (fin) {
            ws::Message message{fragOpcode_, std::move(fragAcc_)};
            fragOpcode_ = 0;
            fragAcc_ = QByteArray();
            return message;
        }
    }
}

} // namespace zd
