#pragma once

#include <QLabel>
#include <QStringList>

namespace zd {

// A label whose text wraps at word boundaries, or anywhere inside a word too long for a line,
// onto at most `maxLines` lines, the last one elided: a text of any length stays within the
// label's width and that many lines. text() keeps the whole text.
class LinesLabel : public QLabel {
    Q_OBJECT
public:
    explicit LinesLabel(int maxLines, QWidget *parent = nullptr);

    int maxLines() const { return maxLines_; }
    void setMaxLines(int lines);
    // The lines drawn at `width`.
    QStringList lines(int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int maxLines_;
};

} // namespace zd
