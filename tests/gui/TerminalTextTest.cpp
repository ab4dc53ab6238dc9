#include "gui/tasks/TerminalText.h"

#include <gtest/gtest.h>

#include <ostream>

namespace zd {

void PrintTo(const TerminalSpan &span, std::ostream *out)
{
    *out << '"' << span.text.toStdString() << "\" colour " << span.style.colour << (span.style.bold ? " bold" : "");
}

namespace {

using Spans = QList<TerminalSpan>;

const TerminalStyle kPlain;

TerminalStyle colour(int c, bool bold = false)
{
    return TerminalStyle{c, bold};
}

// The spans of the whole output fed at once.
Spans decode(const QString &output)
{
    TerminalText terminal;
    return terminal.feed(output);
}

// Adjacent spans of one look joined: what a reader sees, however the pieces fell.
Spans joined(const Spans &spans)
{
    Spans out;
    for (const TerminalSpan &span : spans) {
        if (span.text.isEmpty())
            continue;
        if (!out.isEmpty() && out.last().style == span.style)
            out.last().text += span.text;
        else
            out.append(span);
    }
    return out;
}

TEST(TerminalTextTest, ColoursAndWeightFromTheGraphicRenditionCodes)
{
    const struct {
        const char *output;
        Spans shown;
    } cases[] = {
        {"plain", {{"plain", kPlain}}},
        {"\x1b[31merror\x1b[0m ok", {{"error", colour(1)}, {" ok", kPlain}}},
        {"\x1b[1;32mdone\x1b[22m still green", {{"done", colour(2, true)}, {" still green", colour(2)}}},
        {"\x1b[93mbright\x1b[39m back", {{"bright", colour(11)}, {" back", kPlain}}},
        {"\x1b[mreset alone", {{"reset alone", kPlain}}},
        {"\x1b[1mbold\x1b[0m", {{"bold", colour(-1, true)}}},
        // Arguments of 256 and true colours are no codes: 31 here is a colour number, 1 a blue part.
        {"\x1b[38;5;31mindexed\x1b[0m", {{"indexed", kPlain}}},
        {"\x1b[38;2;1;2;3;32mtrue then green", {{"true then green", colour(2)}}},
        {"\x1b[38:5:31mcolon form", {{"colon form", kPlain}}},
        // Background, underline, italic change nothing shown.
        {"\x1b[41;4;3mplain look", {{"plain look", kPlain}}},
        // Each line starts plain.
        {"\x1b[31mred\nnext", {{"red\n", colour(1)}, {"next", kPlain}}},
        // A private sequence ending in m is no colour.
        {"\x1b[?31mnot red", {{"not red", kPlain}}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(decode(QString::fromUtf8(c.output)), c.shown) << c.output;
}

TEST(TerminalTextTest, EveryOtherEscapeSequenceIsLeftOut)
{
    const struct {
        const char *output;
        const char *shown;
    } cases[] = {
        {"\x1b[2K\x1b[1Gprogress 50%", "progress 50%"},          // erase line, cursor to column 1
        {"\x1b[?25lhidden cursor\x1b[?25h", "hidden cursor"},    // private modes
        {"\x1b[1A\x1b[10;20Hmoved", "moved"},                    // cursor moves
        {"\x1b]0;window title\x07" "after", "after"},           // OSC ended by BEL
        {"\x1b]8;;https://example.org\x1b\\link\x1b]8;;\x1b\\", "link"}, // OSC ended by ESC backslash
        {"\x1bPdevice control\x1b\\text", "text"},               // DCS
        {"\x1b(Bcharset\x1b=keypad\x1b" "7saved", "charsetkeypadsaved"},
        {"\x1b\x1b[31mtwo escapes", "two escapes"},
        {"line\r\nnext", "line\nnext"},                          // CR LF is one line break
        {"line\r\x1b[0m\nnext", "line\nnext"},                  // with a reset between
        {"a\r\r\nb", "a\nb"},                                     // several CRs are one
        {"50%\r\r60%", "50%\r60%"},
        {"50%\r60%", "50%\r60%"},                                 // a lone CR stays
        {"\xe4\xb8\xad\x1b[32m\xe6\x96\x87\x1b[0m", "\xe4\xb8\xad\xe6\x96\x87"},
        // A broken sequence ends at the line feed; the rest shows.
        {"\x1b[31\nshown", "\nshown"},
        {"\x1b]0;title without end\nshown", "\nshown"},
        // A character that cannot be part of a control sequence ends it and shows.
        {"\x1b[3\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},
    };
    for (const auto &c : cases) {
        const QString shown = TerminalText::plain(QString::fromUtf8(c.output));
        EXPECT_EQ(shown, QString::fromUtf8(c.shown)) << c.output;
        EXPECT_FALSE(shown.contains(QChar(0x1b))) << c.output;
    }
}

TEST(TerminalTextTest, ASequenceCutBetweenTwoPiecesNeverShowsHalf)
{
    const QString output = QString::fromUtf8("a\x1b[1;31mred\x1b[0m b\x1b]0;t\x1b\\c\x1b[2K\r\nd\x1b[38;5;9me\x1b[0m\n");
    const Spans whole = joined(decode(output));
    for (qsizetype cut = 0; cut <= output.size(); ++cut) {
        TerminalText terminal;
        Spans pieces = terminal.feed(QStringView(output).first(cut));
        pieces += terminal.feed(QStringView(output).sliced(cut));
        EXPECT_EQ(joined(pieces), whole) << "cut at " << cut;
    }
    // One character at a time, too.
    TerminalText terminal;
    Spans single;
    for (const QChar c : output)
        single += terminal.feed(QStringView(&c, 1));
    EXPECT_EQ(joined(single), whole);
}

TEST(TerminalTextTest, AnOverlongSequenceIsDroppedWithoutKeepingIt)
{
    const QString output = QStringLiteral("\x1b[") + QString(100000, QLatin1Char('1')) + QStringLiteral("mtext");
    EXPECT_EQ(decode(output), (Spans{{QStringLiteral("text"), kPlain}}));
}

TEST(TerminalTextTest, ResetForgetsTheSequenceInProgressAndTheLook)
{
    TerminalText terminal;
    terminal.feed(u"\x1b[31mred \x1b[1");
    terminal.reset();
    EXPECT_EQ(terminal.feed(u"1;2mplain"), (Spans{{QStringLiteral("1;2mplain"), kPlain}}));
}

} // namespace
} // namespace zd
