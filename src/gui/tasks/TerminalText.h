#pragma once

#include <QList>
#include <QString>
#include <QStringView>

namespace zd {

// The look a task script gave a piece of its output: one of the sixteen terminal colours (0-7
// the normal ones, 8-15 the bright ones) or the view's own text colour, and the weight.
struct TerminalStyle {
    static constexpr int kDefaultColour = -1;

    int colour = kDefaultColour;
    bool bold = false;

    bool operator==(const TerminalStyle &) const = default;
};

// A run of shown text in one look.
struct TerminalSpan {
    QString text;
    TerminalStyle style;

    bool operator==(const TerminalSpan &) const = default;
};

// Turns a task script's output, as it arrives piece by piece, into the text to show and its
// looks. Select Graphic Rendition sequences set the look: 0 resets it, 1 is bold, 22 normal
// weight, 30-37 and 90-97 the colours, 39 the default colour; every other parameter (background,
// underline, 256 and true colours with their arguments) changes nothing. Each line starts in the
// default look. Every other escape sequence is dropped whole: control sequences with any final
// byte (cursor moves, line erasing), operating-system commands and the other string sequences
// up to their terminator, two-character escapes. A sequence cut at the end of one piece is
// completed by the next, so no half of one ever shows; a line feed ends any sequence that is
// still open, so a broken one cannot swallow the output after it. A carriage return before a
// line feed (sequences between them aside) is dropped; on its own it stays, several in a row as
// one. So the shown text never holds a carriage return directly before a line feed, and each of
// its characters is one character of a text document (which makes such a pair one).
//
// Not thread-safe; one per shown log.
class TerminalText {
public:
    // The shown text of the next piece, in order, consecutive characters of one look in one span.
    QList<TerminalSpan> feed(QStringView piece);
    // Starts over: no sequence in progress, the default look.
    void reset();

    // The shown text of a whole output, without its looks.
    static QString plain(QStringView output);

private:
    enum class State {
        Text,
        Escape,             // after ESC
        EscapeIntermediate, // after ESC and intermediate bytes
        Control,            // inside ESC [
        String,             // inside ESC ] (and ESC P, X, ^, _) until BEL or ESC backslash
        StringEscape        // ESC inside a string: a backslash ends it
    };

    // Reads `c` inside a sequence (any state but Text). Returns false when `c` ended the
    // sequence without being part of it: it is read again in the state now set.
    bool step(QChar c);
    void show(QStringView text, QList<TerminalSpan> &out);
    void applyGraphicRendition();

    State state_ = State::Text;
    // A '\r' held back until the next shown character: dropped when that is a '\n'.
    bool pendingReturn_ = false;
    TerminalStyle style_;
    // The parameter bytes of the control sequence in progress. A sequence whose parameters grow
    // beyond kMaxParameters, or stand after an intermediate byte, changes nothing.
    static constexpr qsizetype kMaxParameters = 128;
    QString parameters_;
    bool intermediates_ = false;
    bool ignored_ = false;
};

} // namespace zd
