#pragma once

#include <QTimer>
#include <QWidget>

namespace zd {

// A small indeterminate progress indicator: an arc turning while the widget is visible.
class Spinner : public QWidget {
    Q_OBJECT
public:
    explicit Spinner(int diameter = 16, QWidget *parent = nullptr);
    QSize sizeHint() const override { return QSize(diameter_, diameter_); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    int diameter_;
    int angle_ = 0;
    QTimer timer_;
};

} // namespace zd
