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
    const bool light = palette().color(QPalette::Base).lightness() >= 128;
    return QColor::fromRgb((light ? kOnLight : kOnDark)[size_t(std::clamp(colour, 0, 15))]);
}

void TaskLogView::showLog(const QString &log, qint64 appended)
{
    const bool marked = log.startsWith(truncationLine());
    const qint64 kept = log.size() - (marked ? truncationLine().size() : 0);
    const qint64 fresh = appended - shownAppended_;
    if (fresh < 0 || fresh > kept) {
        redraw(log, appended);
    } else if (fresh > 0) {
        append(QStringView(log).last(fresh));
        shownAppended_ = appended;
    }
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
    marked_ = false;
    qsizetype from = 0;
    if (log.startsWith(truncationLine())) {
        from = truncationLine().size();
        // The cut took the head of the first line (perhaps half a sequence): the view starts at
        // the next whole one, when there is one.
        const qsizetype lineEnd = log.indexOf(QLatin1Char('\n'), from);
        if (lineEnd >= 0 && lineEnd + 1 < log.size())
            from = lineEnd + 1;
    }
    viewStart_ = appended - (log.size() - from);
    append(QStringView(log).sliced(from));
    shownAppended_ = appended;
}

void TaskLogView::append(QStringView output)
{
    // Where the output's lines end, in the log's characters and on screen; the screen's are
    // measured, since the document may hold a line break in fewer characters than the text.
    std::vector<qint64> logLines;
    qint64 logPartial = partial_.logSize;
    for (qsizetype from = 0;;) {
        const qsizetype end = output.indexOf(u'\n', from);
        if (end < 0) {
            logPartial += output.size() - from;
            break;
        }
        logLines.push_back(logPartial + end + 1 - from);
        logPartial = 0;
        from = end + 1;
    }

    std::vector<qint64> shownLines;
    qint64 shownPartial = partial_.shownSize;
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    qint64 mark = cursor.position();
    for (const TerminalSpan &span : terminal_.feed(output)) {
        const QTextCharFormat &format = formats_[size_t((span.style.bold ? 17 : 0) + span.style.colour + 1)];
        QStringView text = span.text;
        while (!text.isEmpty()) {
            const qsizetype end = text.indexOf(u'\n');
            const QStringView piece = end < 0 ? text : text.first(end + 1);
            cursor.insertText(piece.toString(), format);
            text = text.sliced(piece.size());
            if (end >= 0) {
                const qint64 now = cursor.position();
                shownLines.push_back(shownPartial + now - mark);
                shownPartial = 0;
                mark = now;
            }
        }
    }
    shownPartial += cursor.position() - mark;
    cursor.endEditBlock();

    // Every line feed of the output is shown as one (TerminalText), so the lists pair up.
    Q_ASSERT(logLines.size() == shownLines.size());
    const size_t lines = std::min(logLines.size(), shownLines.size());
    for (size_t i = 0; i < lines; ++i)
        lines_.push_back(Line{logLines[i], shownLines[i]});
    partial_ = Line{logPartial, shownPartial};
}

void TaskLogView::dropBefore(qint64 start)
{
    qint64 dropped = 0;
    while (viewStart_ < start && !lines_.empty()) {
        viewStart_ += lines_.front().logSize;
        dropped += lines_.front().shownSize;
        lines_.pop_front();
    }
    if (dropped == 0 && marked_)
        return;
    QTextCursor cursor(document());
    cursor.beginEditBlock();
    if (dropped > 0) {
        const qint64 head = marked_ ? markerSize_ : 0;
        cursor.setPosition(int(head));
        cursor.setPosition(int(head + dropped), QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
    if (!marked_) {
        cursor.setPosition(0);
        cursor.insertText(truncationLine(), formats_[0]);
        markerSize_ = cursor.position();
        marked_ = true;
    }
    cursor.endEditBlock();
}

} // namespace zd
