/*
 * Draws a run's raw output as coloured text and keeps the view in step with the runner's log
 * without redrawing it each time. showLog compares the runner's count of characters ever appended
 * with the count already shown. New characters go through append, which decodes them with
 * TerminalText and records, for each whole line, how many log characters and how many view
 * characters it takes. A cut head of the log is then mirrored by dropBefore, which removes whole
 * lines from the top and puts the truncation line above them. redraw starts over from the log when
 * the counts cannot be reconciled.
 */
#include "gui/tasks/TaskLogView.h"

#include "tasks/RunningTask.h"

#include <QScrollBar>
#include <QTextCursor>

#include <algorithm>
#include <vector>

namespace zd {

namespace {

const QString &truncationLine()
{
    // Built once on first use and shared by every view.
    static const QString line = QString::fromLatin1(RunningTask::kTruncationLine);
    return line;
}

// The sixteen terminal colours, chosen to stay readable on a light and on a dark background:
// "black" and "white" become greys that show on both.
constexpr std::array<QRgb, 16> kOnLight{0xff3a3a3c, 0xffc4261d, 0xff1e7b34, 0xff9a6a00, 0xff1f5bd1, 0xff9c2fa3,
                                        0xff0e7c86, 0xff6e6e73, 0xff6e6e73, 0xffe0392f, 0xff2e9e4a, 0xffb7860b,
                                        0xff3478f6, 0xffb84fc0, 0xff1597a5, 0xff8e8e93};
constexpr std::array<QRgb, 16> kOnDark{0xffa1a1a6, 0xffff6b5e, 0xff5fd068, 0xfff2cd4b, 0xff6aa5ff, 0xffe07cf5,
                                       0xff5fd7e0, 0xffd8d8dc, 0xffa1a1a6, 0xffff8a80, 0xff8af08f, 0xffffe873,
                                       0xff93bfff, 0xfff0a0ff, 0xff8ef0f5, 0xffffffff};

} // namespace

TaskLogView::TaskLogView(QWidget *parent) : QPlainTextEdit(parent)
{
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setUndoRedoEnabled(false);
    // A slot is bold * 17 + colour + 1, so each weight takes 17 slots with the default colour
    // first. The default slots set no foreground, so the widget's own text colour applies; the
    // others take their colour from the palette at construction.
    for (int bold = 0; bold < 2; ++bold) {
        for (int colour = TerminalStyle::kDefaultColour; colour < 16; ++colour) {
            QTextCharFormat &format = formats_[size_t(bold * 17 + colour + 1)];
            if (colour != TerminalStyle::kDefaultColour)
                format.setForeground(terminalColour(colour));
            format.setFontWeight(bold ? QFont::Bold : QFont::Normal);
        }
    }
}

QColor TaskLogView::terminalColour(int colour) const
{
    // A base colour of lightness 128 or more picks the light table. Numbers outside 0-15 are
    // clamped: 20 draws as 15 and -1 as 0.
    const bool light = palette().color(QPalette::Base).lightness() >= 128;
    return QColor::fromRgb((light ? kOnLight : kOnDark)[size_t(std::clamp(colour, 0, 15))]);
}

void TaskLogView::showLog(const QString &log, qint64 appended)
{
    const bool marked = log.startsWith(truncationLine());
    // kept counts only the real output in the log; the truncation line at its head is left out.
    const qint64 kept = log.size() - (marked ? truncationLine().size() : 0);
    const qint64 fresh = appended - shownAppended_;
    // A negative fresh means the count went back below what is shown. A fresh larger than kept
    // means part of the new output was already cut from the head and cannot be appended. Both
    // cases redraw; a fresh of 0 leaves the text as it is.
    if (fresh < 0 || fresh > kept) {
        redraw(log, appended);
    } else if (fresh > 0) {
        append(QStringView(log).last(fresh));
        shownAppended_ = appended;
    }
    // appended - kept is the ever-appended index where the log's kept part begins: 1000 appended
    // with 600 kept gives 400, and lines starting before it go. After a redraw this also puts the
    // truncation line back, since redraw leaves marked_ false.
    if (marked)
        dropBefore(appended - kept);
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void TaskLogView::redraw(const QString &log, qint64 appended)
{
    terminal_.reset();
    clear();
    lines_.clear();
    partial_ = Line{0, 0};
    shownSize_ = 0;
    marked_ = false;
    qsizetype from = 0;
    if (log.startsWith(truncationLine())) {
        from = truncationLine().size();
        // The cut took the head of the first line (perhaps half a sequence): the view starts at
        // the next whole one, when there is one.
        const qsizetype lineEnd = log.indexOf(QLatin1Char('\n'), from);
        // A log whose only line feed is its last character keeps from at the truncation line's
        // end, so the partial head line is shown rather than nothing.
        if (lineEnd >= 0 && lineEnd + 1 < log.size())
            from = lineEnd + 1;
    }
    // viewStart_ is the ever-appended index of the first shown character. With 1000 appended, a
    // 620-character log, a 20-character truncation line and the first line feed at 50, from is 51
    // and viewStart_ = 1000 - 569 = 431.
    viewStart_ = appended - (log.size() - from);
    append(QStringView(log).sliced(from));
    shownAppended_ = appended;
}

void TaskLogView::append(QStringView output)
{
    // Where the output's lines end, in the log's characters and in the view's. Each shown
    // character is one character of the document (TerminalText), so the view's are counted.
    const auto lineEnds = [](QStringView text, qint64 &partial, std::vector<qint64> &ends) {
        // The carried partial length adds to the first line found. With partial 3 and text
        // "ab\ncd", 3 + 2 + 1 = 6 is pushed, then partial becomes 2 for "cd".
        for (qsizetype from = 0;;) {
            const qsizetype end = text.indexOf(u'\n', from);
            if (end < 0) {
                partial += text.size() - from;
                return;
            }
            ends.push_back(partial + end + 1 - from);
            partial = 0;
            from = end + 1;
        }
    };
    std::vector<qint64> logLines;
    std::vector<qint64> shownLines;
    qint64 logPartial = partial_.logSize;
    qint64 shownPartial = partial_.shownSize;
    // The log side counts raw characters, escape sequences included; the view side is counted
    // below from the decoded spans.
    lineEnds(output, logPartial, logLines);

    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    // The edit block groups all the span inserts into one change of the document.
    cursor.beginEditBlock();
    for (const TerminalSpan &span : terminal_.feed(output)) {
        cursor.insertText(span.text, formats_[size_t((span.style.bold ? 17 : 0) + span.style.colour + 1)]);
        lineEnds(span.text, shownPartial, shownLines);
    }
    cursor.endEditBlock();

    // Every line feed of the output is shown as one, so the lists pair up.
    Q_ASSERT(logLines.size() == shownLines.size());
    // In builds without assertions, the shorter list bounds the pairing.
    const size_t lines = std::min(logLines.size(), shownLines.size());
    for (size_t i = 0; i < lines; ++i) {
        lines_.push_back(Line{logLines[i], shownLines[i]});
        shownSize_ += shownLines[i];
    }
    // shownSize_ already held the old partial line, which the first finished line counts again.
    // With an old partial of 3, a line finished at 6 and a new partial of 2: +6, then +2 - 3, so
    // net +5.
    shownSize_ += shownPartial - partial_.shownSize;
    partial_ = Line{logPartial, shownPartial};
    // characterCount includes the document's final paragraph separator, hence the -1.
    Q_ASSERT(document()->characterCount() - 1 == (marked_ ? markerSize_ : 0) + shownSize_);
}

void TaskLogView::dropBefore(qint64 start)
{
    qint64 dropped = 0;
    // Only whole lines go and the partial line never does, so the view may start after start. With
    // viewStart_ 400, start 430 and lines of 20 and 25, both are popped and the view starts at
    // 445.
    while (viewStart_ < start && !lines_.empty()) {
        viewStart_ += lines_.front().logSize;
        dropped += lines_.front().shownSize;
        lines_.pop_front();
    }
    shownSize_ -= dropped;
    // Nothing dropped and the truncation line already in place: the document is left untouched.
    if (dropped == 0 && marked_)
        return;
    QTextCursor cursor(document());
    cursor.beginEditBlock();
    if (dropped > 0) {
        // The removal starts right under the truncation line, so the line stays on top.
        const qint64 head = marked_ ? markerSize_ : 0;
        cursor.setPosition(int(head));
        cursor.setPosition(int(head + dropped), QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
    if (!marked_) {
        cursor.setPosition(0);
        cursor.insertText(truncationLine(), formats_[0]);
        // The cursor ends just after the inserted line, so its position is the line's length in
        // the document.
        markerSize_ = cursor.position();
        marked_ = true;
    }
    cursor.endEditBlock();
}

} // namespace zd
