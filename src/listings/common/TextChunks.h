#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace zd {

// A file's text built a line at a time and handed out as UTF-8 in large pieces: a writer
// measures each line, writes its UTF-16 units into the room extend() makes, and passes take()
// on to the file whenever full(). The buffer keeps its room between pieces, so a run of
// millions of cells costs neither an allocation nor an encoding per cell.
class TextChunks {
public:
    TextChunks() { text_.reserve(kChunkUnits + kChunkUnits / 4); }

    // Room for `units` more UTF-16 units at the end; the caller fills all of them.
    char16_t *extend(qsizetype units)
    {
        const qsizetype start = text_.size();
        text_.resize(start + units);
        return reinterpret_cast<char16_t *>(text_.data()) + start;
    }
    void append(QChar c) { text_.append(c); }
    void appendLatin1(QByteArrayView text) { text_.append(QLatin1String(text.data(), text.size())); }

    // Whether enough text is waiting to be worth handing out.
    bool full() const { return text_.size() >= kChunkUnits; }
    // The waiting text as UTF-8; the buffer is empty afterwards.
    QByteArray take()
    {
        QByteArray bytes = text_.toUtf8();
        text_.resize(0);
        return bytes;
    }

private:
    static constexpr qsizetype kChunkUnits = qsizetype(1) << 19;
    QString text_;
};

} // namespace zd
