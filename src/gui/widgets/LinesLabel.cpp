/*
 * Lays the label's text out with QTextLayout at a given width into at most maxLines_ lines, the
 * last one holding the rest of the text elided. heightForWidth, sizeHint and paintEvent all ask
 * lines() for the same width, so the height a layout reserves matches the lines drawn.
 */
#include "gui/widgets/LinesLabel.h"

#include <QPainter>
#include <QTextLayout>

#include <algorithm>

namespace zd {

namespace {

// Widest a label asks to be: a longer text wraps rather than widening the window.
constexpr int kPreferredWidth = 480;

} // namespace

LinesLabel::LinesLabel(int maxLines, QWidget *parent) : QLabel(parent), maxLines_(std::max(1, maxLines))
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void LinesLabel::setMaxLines(int lines)
{
    // Clamped so that zero or a negative count still shows one line. updateGeometry makes the
    // parent layout ask heightForWidth again.
    maxLines_ = std::max(1, lines);
    updateGeometry();
    update();
}

QStringList LinesLabel::lines(int width) const
{
    const QString whole = text();
    if (whole.isEmpty() || width <= 0)
        return {};
    QTextLayout layout(whole, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList out;
    int lastStart = 0;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        // Once maxLines_ - 1 lines are stored, the line just created starts the remainder. With
        // maxLines_ 2, the first pass stores a line and the second records where the next one
        // starts and stops. With maxLines_ 1 this holds at once, so the whole text is elided onto
        // one line.
        if (out.size() == maxLines_ - 1) {
            lastStart = line.textStart();
            break;
        }
        out << whole.mid(line.textStart(), line.textLength()).trimmed();
        // -1 means the text ran out before the cap, so no elided tail is appended after the loop.
        lastStart = -1;
    }
    layout.endLayout();
    if (lastStart >= 0) {
        // The last line holds the rest of the text, elided to the width.
        QString rest = whole.mid(lastStart);
        // elidedText measures a single line, so hard breaks in the remainder are flattened to
        // spaces before eliding.
        rest.replace(QLatin1Char('\n'), QLatin1Char(' '));
        out << fontMetrics().elidedText(rest.trimmed(), Qt::ElideRight, width);
    }
    return out;
}

int LinesLabel::heightForWidth(int width) const
{
    // An empty text or a zero width still reserves the height of one line.
    const int count = std::max<qsizetype>(1, lines(width).size());
    return count * fontMetrics().lineSpacing() + contentsMargins().top() + contentsMargins().bottom();
}

QSize LinesLabel::sizeHint() const
{
    // Two pixels of slack over the one-line width, capped at kPreferredWidth so that a long text
    // wraps instead.
    const int width = std::min(kPreferredWidth, fontMetrics().horizontalAdvance(text()) + 2);
    return {width, heightForWidth(width)};
}

QSize LinesLabel::minimumSizeHint() const
{
    return {0, fontMetrics().lineSpacing()};
}

void LinesLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(palette().color(foregroundRole()));
    const QRect area = contentsRect();
    const QStringList shown = lines(area.width());
    const int step = fontMetrics().lineSpacing();
    // When the label is taller than its lines need, the lines are centred vertically; when it is
    // shorter they start at the top.
    const int top = area.top() + std::max(0, (area.height() - int(shown.size()) * step) / 2);
    for (qsizetype i = 0; i < shown.size(); ++i)
        painter.drawText(QRect(area.left(), top + int(i) * step, area.width(), step), Qt::AlignLeft | Qt::AlignVCenter,
                         shown[i]);
}

} // namespace zd
