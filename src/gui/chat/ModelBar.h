#pragma once

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

class QLabel;

namespace zd {

class BenchView;
class CustomLLMPickerSheet;
class L10n;
class ModelChoiceState;
class ModelPopover;

// The model bar's chip: the shown provider and model in a capsule.
class ModelChip : public QAbstractButton {
    Q_OBJECT
public:
    explicit ModelChip(QWidget *parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    QLabel *symbol = nullptr;
    QLabel *provider = nullptr;
    QLabel *separator = nullptr;
    QLabel *model = nullptr;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The chat's model bar: a chip naming the provider and model the next turn uses, which opens
// the popover (the built-in free model, or the user's own key through the custom model picker).
// Ctrl+B, anywhere in the chat's window, opens the router benchmark. The bar re-reads the two
// settings when it is shown and when its window becomes active, so a change made on the
// Settings screen shows here.
class ModelBar : public QWidget {
    Q_OBJECT
public:
    ModelBar(ModelChoiceState &choice, L10n &l10n, QWidget *parent = nullptr);

    ModelChip *chip() const { return chip_; }
    // While open (else null).
    ModelPopover *popover() const;
    CustomLLMPickerSheet *pickerSheet() const;
    BenchView *benchSheet() const;

    // The chip's press: opens the popover, or closes it while open.
    void togglePopover();
    void openCustomPicker();
    void openBench();

signals:
    void popoverShownChanged(bool shown);

protected:
    bool event(QEvent *event) override;

private:
    void redraw();

    ModelChoiceState &choice_;
    L10n &l10n_;
    ModelChip *chip_ = nullptr;
    QPointer<ModelPopover> popover_;
    QPointer<CustomLLMPickerSheet> picker_;
    QPointer<BenchView> bench_;
};

} // namespace zd
