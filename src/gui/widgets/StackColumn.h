#pragma once

#include <QWidget>

#include <vector>

namespace zd {

// A column of child widgets, top to bottom, `spacing` apart, each as wide as the column and as
// tall as its size hint; hidden children take no room.
//
// Unlike a widget with a QVBoxLayout, it has no layout, so showing or hiding a widget inside a
// child does not lay out the column and its parents at once: a change reaches the column as a
// posted layout request, and the column places its children once per turn of the event loop.
// Long lists whose rows come and go (a search over hundreds of rows) stay quick.
class StackColumn : public QWidget {
public:
    explicit StackColumn(int spacing, QWidget *parent = nullptr);

    // Appends `widget` (the column takes it as a child).
    void addWidget(QWidget *widget);
    // Removes every child; they are deleted at the next turn of the event loop, so a child may
    // be clearing the column from one of its own signals.
    void clear();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void place();

    int spacing_;
    std::vector<QWidget *> children_;
};

} // namespace zd
