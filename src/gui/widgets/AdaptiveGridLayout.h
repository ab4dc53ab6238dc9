#pragma once

#include <QLayout>
#include <QList>

namespace zd {

// A grid whose column count follows the width: as many columns of at least `minColumnWidth`
// as fit, all of equal width sharing the whole width (or, with a maximum column width, at most
// that wide, the columns then centred), items placed row by row in order; each row as tall as
// its tallest item.
class AdaptiveGridLayout : public QLayout {
public:
    AdaptiveGridLayout(int minColumnWidth, int spacing, QWidget *parent = nullptr);
    ~AdaptiveGridLayout() override;

    void addItem(QLayoutItem *item) override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    int count() const override { return static_cast<int>(items_.size()); }

    QSize sizeHint() const override;
    QSize minimumSize() const override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void setGeometry(const QRect &rect) override;

    // The number of columns at `width` (at least one).
    int columnsFor(int width) const;
    // Columns grow no wider than this (0, the default: no limit).
    void setMaxColumnWidth(int width);

private:
    int layoutItems(const QRect &rect, bool apply) const;

    int minColumnWidth_;
    int maxColumnWidth_ = 0;
    QList<QLayoutItem *> items_;
};

} // namespace zd
