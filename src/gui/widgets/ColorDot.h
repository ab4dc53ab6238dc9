#pragma once

#include <QColor>
#include <QWidget>

namespace zd {

// A small filled circle in one colour: the dots beside status rows and on the bridge card.
class ColorDot : public QWidget {
    Q_OBJECT
public:
    explicit ColorDot(int diameter, QColor color = QColor(), QWidget *parent = nullptr);
    void setColor(const QColor &color);
    const QColor &color() const { return color_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor color_;
};

} // namespace zd
