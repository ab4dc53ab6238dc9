#pragma once

#include "gui/tasks/TerminalText.h"

#include <QPlainTextEdit>
#include <QTextCharFormat>

#include <array>
#include <deque>

namespace zd {

// A run's log as the seller reads it: selectable, following new output, the script's terminal
// colours drawn as colours and its other escape sequences left out (TerminalText). The log
// itself is not changed: the figures are drawn from it as the script printed it.
//
// It shows the log incrementally. New output is decoded and appended; when the runner cuts the
// log's head, whole leading lines go from the view under the truncation line, so a long run
// never redraws the whole text. Only when more arrived at once than the log keeps is the whole
// log drawn again, from its first whole line.
class TaskLogView : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit TaskLogView(QWidget *parent = nullptr);

    // Brings the view up to `log`, of which `appended` characters were ever appended (the
    // runner's count, those cut from the head included). Scrolls to the end.
    void showLog(const QString &log, qint64 appended);

    // The colour a script's colour number (0-15) is drawn in over this view's background.
    QColor terminalColour(int colour) const;

private:
    // One whole line on screen: the log's characters it stands for and the view's.
    struct Line {
        qint64 logSize;
        qint64 shownSize;
    };

    void redraw(const QString &log, qint64 appended);
    void append(QStringView output);
    // Drops leading lines until the view starts at the log's character `start`, or at the last
    // line; shows the truncation line above what is left.
    void dropBefore(qint64 start);

    TerminalText terminal_;
    std::array<QTextCharFormat, 34> formats_; // by colour (default, 0-15) and weight
    // The output's characters shown so far (ever appended), and where the view's lines start.
    qint64 shownAppended_ = 0;
    qint64 viewStart_ = 0;
    // Whether the truncation line stands at the top, and how many of the view's characters it takes.
    bool marked_ = false;
    qint64 markerSize_ = 0;
    std::deque<Line> lines_;
    Line partial_{0, 0}; // the line still being written
    qint64 shownSize_ = 0; // the view's characters below the truncation line
};

} // namespace zd
