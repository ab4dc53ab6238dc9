#pragma once

#include "bridge/Reader.h"

#include <QByteArray>
#include <QMap>
#include <QString>

#include <optional>

namespace zd {

// One request head as the bridge reads it.
struct HTTPRequest {
    // The first word of the request line, as sent (no case change).
    QString method;
    // The request target cut before its first "?".
    QString path;
    // Lower-cased names trimmed of spaces and tabs; values trimmed the same way, case kept; a
    // later line with the same name replaces an earlier one.
    QMap<QString, QString> headers;

    // Nothing when the head is not UTF-8 or its request line has fewer than two words.
    static std::optional<HTTPRequest> parse(const QByteArray &head);

    std::optional<QString> header(const QString &lowerCaseName) const;

    // The announced body length: "content-length" as a whole decimal number (optional sign,
    // within 64 bits) of at least 1; nothing when missing, malformed or below 1.
    std::optional<qint64> contentLength() const;
};

// The body of a request, read by its announced length.
struct RequestBody {
    // The largest body the bridge reads when a route sets no smaller limit.
    static constexpr qint64 kDefaultLimit = 1000000;

    enum class Status {
        Read,     // `bytes` holds the body; empty without a usable length or when the stream
                  // ended before the announced bytes arrived
        TooLarge, // the announced length is above the limit; nothing of the body was read
    };
    Status status = Status::Read;
    QByteArray bytes;

    // Reads the body of `request` from `reader`. An oversized body is left unread (and the
    // reader marked so, for the reply's lingering close): the caller answers 413.
    static RequestBody read(Reader &reader, const HTTPRequest &request, qint64 limit = kDefaultLimit);
};

} // namespace zd
