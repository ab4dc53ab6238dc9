#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <functional>

namespace zd {

// Splits a byte stream that arrives in arbitrary chunks into lines ending in LF, CR LF or CR.
// What has been read is never searched again: complete lines are handed out straight from the
// chunk when nothing is pending, and only the unfinished tail of a chunk is kept.
class SseLineReader {
public:
    // Receives one line without its line break. Return false to stop reading: the rest of the
    // chunk is dropped and later input is ignored.
    using LineHandler = std::function<bool(QByteArrayView line)>;

    explicit SseLineReader(LineHandler onLine);

    void feed(QByteArrayView chunk);
    // Hands out a last line that had no line break.
    void finish();
    bool stopped() const { return stopped_; }

private:
    bool deliver(QByteArrayView line);

    LineHandler onLine_;
    QByteArray pending_;        // the start of a line whose end has not arrived yet
    bool skipLineFeed_ = false; // the last byte seen was a CR: an LF right after it ends nothing
    bool stopped_ = false;
};

} // namespace zd
