#pragma once

#include "bridge/ByteSource.h"
#include "bridge/WebSocket.h"

#include <QByteArray>

#include <memory>
#include <optional>

namespace zd {

// The blocking reader of one bridge connection: the request head, counted bytes and, after an
// upgrade, WebSocket messages, all from one buffer, so bytes that arrive behind the head are
// read as the first frames. Used by the connection's own thread only.
//
// The buffer is consumed by moving an offset; consumed bytes are dropped only when they are at
// least as many as the unconsumed ones, so a large body arriving in small receives costs linear
// copying.
class Reader {
public:
    // The longest request head accepted (the bytes before the blank line). A browser's upgrade
    // request carries every cookie set for 127.0.0.1, so this is generous.
    static constexpr qsizetype kMaxHeadBytes = 64 * 1024;
    // At most this much is asked of the source at once.
    static constexpr qsizetype kReceiveChunk = 65536;
    // The longest WebSocket message (one frame or the joined fragments) accepted by default:
    // room for page texts and Base64 screenshots, but not for an unbounded stream.
    static constexpr qint64 kDefaultMaxMessageBytes = 256LL * 1024 * 1024;

    explicit Reader(std::unique_ptr<ByteSource> source, qint64 maxMessageBytes = kDefaultMaxMessageBytes);

    enum class HeadStatus {
        Complete, // `bytes` holds the head, without the blank line
        Ended,    // the stream ended (or failed) before a whole head arrived
        TooLarge, // the head is longer than kMaxHeadBytes; the rest stays unread
    };
    struct Head {
        HeadStatus status = HeadStatus::Ended;
        QByteArray bytes;
    };

    // One receive into the buffer; false when nothing came (the end of the stream or an error,
    // which sets eof).
    bool fill();

    // Reads up to the first CR LF CR LF and consumes the head and the four delimiter bytes.
    Head readHead();

    // Exactly n bytes, or nothing when the stream ended first (the buffer is then left as it
    // is). n = 0 gives an empty result at once.
    std::optional<QByteArray> readN(qint64 n);

    // One WebSocket message, fragments joined; a control frame comes out at once, even between
    // the fragments of a message. Nothing when the stream ended, a 64-bit length has its top
    // bit set, or the message would exceed the size limit (the last two also set eof).
    std::optional<ws::Message> readFrame();

    // The end of reading: set by the source's end or error, by an invalid frame, or by the
    // connection's owner (a close frame).
    bool eof() const { return eof_; }
    void setEof() { eof_ = true; }

    // Changes the size limit for the messages read from now on (the bridge allows a larger
    // one once a peer has greeted).
    void setMaxMessageBytes(qint64 maxMessageBytes) { maxMessageBytes_ = maxMessageBytes; }

    // Bytes received and not consumed.
    qsizetype buffered() const { return buf_.size() - pos_; }

    // Marks that the request carries bytes that will not be read (an oversized head or body),
    // so the reply's close must let the client finish sending first.
    void markRequestBytesUnread() { requestBytesUnread_ = true; }
    bool requestBytesUnread() const { return requestBytesUnread_; }

private:
    void compact();
    bool ensure(qint64 n);
    QByteArray take(qsizetype n);
    quint8 takeByte();

    std::unique_ptr<ByteSource> source_;
    qint64 maxMessageBytes_;
    QByteArray buf_;
    qsizetype pos_ = 0;
    // Bytes after pos_ already searched for the head's delimiter without a match.
    qsizetype headScanned_ = 0;
    bool eof_ = false;
    bool requestBytesUnread_ = false;
    quint8 fragOpcode_ = 0;
    QByteArray fragAcc_;
    QByteArray scratch_;
};

} // namespace zd
