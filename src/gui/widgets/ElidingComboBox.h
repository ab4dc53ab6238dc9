#pragma once

#include <QComboBox>

namespace zd {

// A picker narrower than its longest entry: the closed box shows its entry cut with "…" to the
// box's width, and while it is cut the tool tip opens with the whole entry, above the tool tip
// set on the picker (its list shows every entry whole).
class ElidingComboBox : public QComboBox {
    Q_OBJECT
public:
    using QComboBox::QComboBox;

    // The entry as the closed box draws it.
    QString shownText() const;
    // What hovering the box shows.
    QString toolTipText() const;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
};

} // namespace zd
