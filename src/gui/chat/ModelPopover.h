#pragma once

#include <QAbstractButton>
#include <QFrame>

class QLabel;

namespace zd {

class L10n;
class ModelChoiceState;

// A row of the popover: a pressable card, tinted while it is the chosen one.
class ChoiceRow : public QAbstractButton {
    Q_OBJECT
public:
    explicit ChoiceRow(bool selected, QWidget *parent = nullptr);
    bool isSelected() const { return selected_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool selected_;
};

// The model bar's popover, a popup frame above the chip: the built-in free model or the user's
// own key, with a note on the chosen model's tool use or vision. Built for the choice and the
// language of the moment it opens; a row's action closes it.
class ModelPopover : public QFrame {
    Q_OBJECT
public:
    ModelPopover(ModelChoiceState &choice, L10n &l10n, QWidget *parent = nullptr);

    ChoiceRow *builtInRow() const { return builtIn_; }
    ChoiceRow *ownKeyRow() const { return ownKey_; }
    // The note under the rows (nothing while the built-in model is chosen or no note applies).
    QLabel *note() const { return note_; }

signals:
    // The own-key row was pressed (after the popover closed).
    void ownKeyChosen();
    void hidden();

protected:
    void hideEvent(QHideEvent *event) override;

private:
    ChoiceRow *builtIn_ = nullptr;
    ChoiceRow *ownKey_ = nullptr;
    QLabel *note_ = nullptr;
};

} // namespace zd
