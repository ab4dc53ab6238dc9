/*
 * Turns the chunks of a byte stream into lines. Between calls it keeps only an unfinished tail and
 * whether the last chunk ended on a CR. Call feed for each chunk and finish once at the end; after
 * the handler returns false, both do nothing.
 */
#include "llm/SseLineReader.h"

#include <cstring>

namespace zd {

namespace {

// The first CR or LF in [p, end), or end.
const char *findLineBreak(const char *p, const char *end)
{
    // The CR search is limited to the bytes before the first LF, so for "a\r\nb" it finds the CR
    // at index 1, and each byte is scanned at most twice.
    const char *lf = static_cast<const char *>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    const char *crEnd = lf ? lf : end;
    const char *cr = static_cast<const char *>(std::memchr(p, '\r', static_cast<size_t>(crEnd - p)));
    return cr ? cr : crEnd;
}

} // namespace

SseLineReader::SseLineReader(LineHandler onLine) : onLine_(std::move(onLine)) {}

bool SseLineReader::deliver(QByteArrayView line)
{
    if (!onLine_(line))
        stopped_ = true;
    return !stopped_;
}

void SseLineReader::feed(QByteArrayView chunk)
{
    if (stopped_ || chunk.isEmpty())
        return;
    const char *p = chunk.data();
    const char *end = p + chunk.size();
    // The previous chunk ended with a CR, so an LF that opens this chunk belongs to that CR and is
    // not an empty line.
    if (skipLineFeed_) {
        skipLineFeed_ = false;
        if (*p == '\n')
            ++p;
    }
    while (p < end) {
        const char *brk = findLineBreak(p, end);
        if (brk == end) {
            pending_.append(p, end - p);
            return;
        }
        bool keepGoing;
        // With nothing pending, the line is a view into the chunk itself and no copy is made.
        if (pending_.isEmpty()) {
            keepGoing = deliver(QByteArrayView(p, brk - p));
        } else {
            pending_.append(p, brk - p);
            keepGoing = deliver(pending_);
            pending_.clear();
        }
        if (!keepGoing)
            return;
        p = brk + 1;
        // CR LF is one break, and a lone CR is a break of its own. Example: feeding "a\r" and then
        // "\nb" delivers "a" and keeps "b" pending.
        if (*brk == '\r') {
            if (p == end)
                skipLineFeed_ = true; // the LF, if any, comes with the next chunk
            else if (*p == '\n')
                ++p;
        }
    }
}

void SseLineReader::finish()
{
    if (stopped_ || pending_.isEmpty())
        return;
    // clear() makes sure the moved-from buffer is empty, whatever state the move left it in.
    const QByteArray last = std::move(pending_);
    pending_.clear();
    deliver(last);
}

} // namespace zd
