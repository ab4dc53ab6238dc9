#pragma once

#include <QColor>
#include <QLabel>

namespace zd {

// A short text in the smallest print on a rounded background tinted with its colour (15 %), the
// text in the colour itself: status pills and badges.
class Capsule : public QLabel {
    Q_OBJECT
public:
    Capsule(const QString &text, const QColor &color, QWidget *parent = nullptr);
    void setColor(const QColor &color);
    const QColor &color() const { return color_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor color_;
};

} // namespace zd
