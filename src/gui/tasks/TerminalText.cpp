/*
 * Turns terminal output into styled text with a state machine whose state persists across feed
 * calls, so a sequence split between pieces is finished by the next piece. feed copies plain text
 * in runs up to the next ESC, LF or CR, and show merges those runs into spans of equal style. Each
 * character inside a sequence goes to step, which may hand it back to be read again. When a
 * control sequence ends in 'm', applyGraphicRendition changes style_, which applies to the text
 * after it. plain runs a fresh instance over a whole output.
 */
#include "gui/tasks/TerminalText.h"

namespace zd {

namespace {

constexpr char16_t kEscape = 0x1b;
constexpr char16_t kBell = 0x07;

bool between(char16_t c, char16_t low, char16_t high)
{
    return c >= low && c <= high;
}

} // namespace

QList<TerminalSpan> TerminalText::feed(QStringView piece)
{
    QList<TerminalSpan> out;
    const qsizetype size = piece.size();
    qsizetype i = 0;
    while (i < size) {
        // When step returns false the character is not consumed, and the loop reads it again in
        // the new state. For example, in ESC[31 followed by a line feed, the line feed ends the
        // sequence and is then shown as text.
        if (state_ != State::Text) {
            if (step(piece[i]))
                ++i;
            continue;
        }
        // Plain text up to the next character that means something.
        qsizetype end = i;
        while (end < size) {
            const char16_t c = piece[end].unicode();
            if (c == kEscape || c == u'\n' || c == u'\r')
                break;
            ++end;
        }
        if (end > i)
            show(piece.sliced(i, end - i), out);
        if (end == size)
            break;
        switch (piece[end].unicode()) {
        // The line feed is shown, and the style goes back to the default, so every line starts
        // plain.
        case u'\n':
            show(u"\n", out);
            style_ = TerminalStyle();
            break;
        case u'\r': // several in a row return the cursor once
            // The CR is not shown here; show decides whether it appears once the next text
            // arrives, even if that text comes in a later piece.
            pendingReturn_ = true;
            break;
        default:
            // Only ESC reaches this point; i then moves past it.
            state_ = State::Escape;
        }
        i = end + 1;
    }
    return out;
}

bool TerminalText::step(QChar character)
{
    const char16_t c = character.unicode();
    switch (state_) {
    case State::Text:
        break;
    case State::Escape:
        // A control sequence starts with no parameters and no flags.
        if (c == u'[') {
            state_ = State::Control;
            parameters_.clear();
            intermediates_ = false;
            ignored_ = false;
        } else if (c == u']' || c == u'P' || c == u'X' || c == u'^' || c == u'_') {
            state_ = State::String;
        } else if (between(c, 0x20, 0x2f)) {
            state_ = State::EscapeIntermediate;
        } else if (between(c, 0x30, 0x7e)) {
            // A final byte completes a two-character escape, which is dropped whole.
            state_ = State::Text;
        } else if (c != kEscape) { // a second ESC starts the sequence again
            state_ = State::Text;
            return false;
        }
        return true;
    case State::EscapeIntermediate:
        if (between(c, 0x20, 0x2f))
            return true;
        state_ = State::Text;
        return between(c, 0x30, 0x7e);
    case State::Control:
        // Parameter bytes beyond kMaxParameters, or after an intermediate byte, are not stored but
        // mark the sequence ignored. The sequence is still read up to its final byte.
        if (between(c, 0x30, 0x3f)) {
            if (intermediates_ || parameters_.size() >= kMaxParameters)
                ignored_ = true;
            else
                parameters_ += character;
            return true;
        }
        if (between(c, 0x20, 0x2f)) {
            intermediates_ = true;
            return true;
        }
        state_ = State::Text;
        // A byte outside the final range (for example a line feed) ends the sequence and is read
        // again as text.
        if (!between(c, 0x40, 0x7e))
            return false;
        // Only 'm' sequences with no intermediate bytes and no ignored parameters change the
        // style; every other final byte drops the sequence.
        if (c == u'm' && !intermediates_ && !ignored_)
            applyGraphicRendition();
        return true;
    case State::String:
        // BEL or ESC backslash ends the string. A line feed ends it early and is handed back, and
        // every other character is swallowed.
        if (c == kBell) {
            state_ = State::Text;
        } else if (c == kEscape) {
            state_ = State::StringEscape;
        } else if (c == u'\n') {
            state_ = State::Text;
            return false;
        }
        return true;
    case State::StringEscape:
        if (c == u'\\') {
            state_ = State::Text;
            return true;
        }
        // For example, ESC ] ... ESC [ leaves the string and starts a control sequence, because
        // '[' is read again in Escape.
        state_ = State::Escape; // the ESC began a sequence of its own
        return false;
    }
    return true;
}

void TerminalText::show(QStringView text, QList<TerminalSpan> &out)
{
    // A new span starts only when the style differs from the last one, so adjacent text in the
    // same style stays in one span.
    if (out.isEmpty() || out.last().style != style_)
        out.append(TerminalSpan{QString(), style_});
    if (pendingReturn_) {
        pendingReturn_ = false;
        // The held CR is dropped before a line feed and otherwise emitted once, into the current
        // span.
        if (!text.startsWith(u'\n'))
            out.last().text += u'\r';
    }
    out.last().text += text;
}

void TerminalText::applyGraphicRendition()
{
    // Sequences whose parameters start with '<' to '?' are private and are ignored whole.
    if (!parameters_.isEmpty() && between(parameters_.front().unicode(), u'<', u'?'))
        return; // a private sequence
    const QList<QStringView> codes = QStringView(parameters_).split(u';');
    for (qsizetype k = 0; k < codes.size(); ++k) {
        const QStringView code = codes[k];
        if (code.contains(u':'))
            continue; // a colour with its arguments in one parameter ("38:5:196")
        bool ok = true;
        // An empty parameter counts as 0, so ESC[m resets the style, and ESC[;1m resets it and
        // then sets bold.
        const int value = code.isEmpty() ? 0 : code.toInt(&ok);
        if (!ok)
            continue;
        if (value == 0) {
            style_ = TerminalStyle();
        } else if (value == 1) {
            style_.bold = true;
        } else if (value == 22) {
            style_.bold = false;
        } else if (value >= 30 && value <= 37) {
            // For example, 31 gives colour 1 and 92 gives colour 10 (8 + 2).
            style_.colour = value - 30;
        } else if (value == 39) {
            style_.colour = TerminalStyle::kDefaultColour;
        } else if (value >= 90 && value <= 97) {
            style_.colour = 8 + value - 90;
        } else if (value == 38 || value == 48 || value == 58) {
            // 256 colours ("5;n") and true colours ("2;r;g;b"): their arguments are no codes.
            if (k + 1 < codes.size() && codes[k + 1] == u"5")
                k += 2;
            else if (k + 1 < codes.size() && codes[k + 1] == u"2")
                k += 4;
        }
    }
}

// Clears the parser state and any held CR, so text fed afterwards starts in the default style.
void TerminalText::reset()
{
    state_ = State::Text;
    pendingReturn_ = false;
    style_ = TerminalStyle();
    parameters_.clear();
    intermediates_ = false;
    ignored_ = false;
}

QString TerminalText::plain(QStringView output)
{
    TerminalText terminal;
    QString text;
    // A CR still held at the end of the output is never emitted.
    for (const TerminalSpan &span : terminal.feed(output))
        text += span.text;
    return text;
}

} // namespace zd
