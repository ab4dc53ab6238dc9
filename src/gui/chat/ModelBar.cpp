/*
 * Shows the chat's current provider and model in a capsule chip and opens the views that change
 * them. ModelBar::redraw fills the chip's labels from ModelChoiceState::shown(). It runs at
 * construction, on the state's changed signal and on a language change. Pressing the chip toggles
 * a ModelPopover, whose own-key row leads to openCustomPicker. Ctrl+B opens the BenchView. Each of
 * the three is held in a QPointer, so null means none is open. The choice is reloaded before the
 * popover or picker is built, and whenever the bar is shown or its window activates.
 */
#include "gui/chat/ModelBar.h"

#include "core/l10n/L10n.h"
#include "gui/FixedTexts.h"
#include "gui/chat/BenchView.h"
#include "gui/chat/CustomLLMPickerSheet.h"
#include "gui/chat/ModelChoice.h"
#include "gui/chat/ModelPopover.h"
#include "gui/widgets/Icons.h"
#include "gui/widgets/Style.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QShortcut>

namespace zd {

namespace {

// Renders the named symbol in a style colour as a square pixmap, `size` pixels on each side.
QPixmap symbolPixmap(const char *name, Style::Color colour, int size)
{
    return Icons::symbol(QString::fromLatin1(name), Style::color(colour)).pixmap(size, size);
}

} // namespace

ModelChip::ModelChip(QWidget *parent) : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, 4, 10, 4);
    row->setSpacing(5);
    symbol = new QLabel(this);
    provider = Style::label(QString(), Style::Text::Caption2, Style::Color::Secondary, this);
    separator = Style::label(FixedTexts::kChipSeparator, Style::Text::Caption2, Style::Color::Secondary, this);
    model = Style::label(QString(), Style::Text::Caption2, std::nullopt, this);
    QFont medium = model->font();
    medium.setWeight(QFont::Medium);
    model->setFont(medium);
    auto *chevron = new QLabel(this);
    chevron->setPixmap(symbolPixmap("chevron.up.chevron.down", Style::Color::Secondary, 8));
    // The labels let mouse events through, so a press anywhere in the capsule reaches the chip
    // button, whichever label it lands on.
    for (QWidget *item :
         {static_cast<QWidget *>(symbol), static_cast<QWidget *>(provider), static_cast<QWidget *>(separator),
          static_cast<QWidget *>(model), static_cast<QWidget *>(chevron)}) {
        item->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(item);
    }
}

// Sized from its layout, so the chip grows and shrinks with the provider and model texts that
// redraw sets.
QSize ModelChip::sizeHint() const
{
    return layout()->totalSizeHint();
}

QSize ModelChip::minimumSizeHint() const
{
    return layout()->totalMinimumSize();
}

// Only the capsule is painted; the labels draw themselves. The radius is half the height, so the
// ends are round: a 24-pixel chip gets radius 12. The grey tint doubles from 0.08 to 0.16 alpha
// while pressed.
void ModelChip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = Style::color(Style::Color::Gray);
    fill.setAlphaF(isDown() ? 0.16 : 0.08);
    QPainterPath capsule;
    const QRectF area = QRectF(rect());
    capsule.addRoundedRect(area, area.height() / 2, area.height() / 2);
    painter.fillPath(capsule, fill);
}

ModelBar::ModelBar(ModelChoiceState &choice, L10n &l10n, QWidget *parent)
    : QWidget(parent), choice_(choice), l10n_(l10n)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 4, 12, 4);
    row->setSpacing(0);
    chip_ = new ModelChip(this);
    row->addWidget(chip_);
    row->addStretch(1);
    connect(chip_, &QAbstractButton::clicked, this, &ModelBar::togglePopover);

    // The hidden way into the router benchmark.
    auto *bench = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_B), this);
    // As a window shortcut, the key works anywhere in the bar's window, not only while the bar has
    // focus.
    bench->setContext(Qt::WindowShortcut);
    connect(bench, &QShortcut::activated, this, &ModelBar::openBench);

    connect(&choice_, &ModelChoiceState::changed, this, &ModelBar::redraw);
    connect(&l10n_, &L10n::langChanged, this, &ModelBar::redraw);
    redraw();
}

ModelPopover *ModelBar::popover() const
{
    return popover_;
}

CustomLLMPickerSheet *ModelBar::pickerSheet() const
{
    return picker_;
}

BenchView *ModelBar::benchSheet() const
{
    return bench_;
}

// A vision model gets the purple eye and a purple model name; any other model gets the brain
// symbol and the palette's text colour. updateGeometry lets the row re-query the chip's size after
// the texts change.
void ModelBar::redraw()
{
    const ShownModel shown = choice_.shown();
    chip_->symbol->setPixmap(shown.vision ? symbolPixmap("eye.fill", Style::Color::Purple, 10)
                                          : symbolPixmap("brain", Style::Color::Secondary, 10));
    chip_->provider->setText(providerDisplayName(shown.provider, l10n_));
    chip_->model->setText(shown.model);
    Style::setTextColor(chip_->model,
                        shown.vision ? Style::color(Style::Color::Purple) : palette().color(QPalette::WindowText));
    chip_->updateGeometry();
}

void ModelBar::togglePopover()
{
    // A live popover_ means it is open. Closing it deletes it through WA_DeleteOnClose, which
    // nulls the QPointer, so the next press builds a fresh one.
    if (popover_) {
        popover_->close();
        return;
    }
    // Reloaded first because the popover is built from the choice of this moment and is not
    // rebuilt later.
    choice_.reload();
    popover_ = new ModelPopover(choice_, l10n_, this);
    popover_->setAttribute(Qt::WA_DeleteOnClose);
    connect(popover_, &ModelPopover::ownKeyChosen, this, &ModelBar::openCustomPicker);
    // hidden comes from every hide, including a click outside or a row's action, so each true
    // emitted below is followed by a false.
    connect(popover_, &ModelPopover::hidden, this, [this] { emit popoverShownChanged(false); });
    // adjustSize settles the height before positioning. With the chip's top at global y 700 and a
    // popover 200 high, the popover's top lands at 496, leaving a 4-pixel gap.
    popover_->adjustSize();
    // Above the chip, its left edge on the chip's.
    const QPoint topLeft = chip_->mapToGlobal(QPoint(0, 0));
    popover_->move(topLeft.x(), topLeft.y() - popover_->height() - 4);
    popover_->show();
    emit popoverShownChanged(true);
}

void ModelBar::openCustomPicker()
{
    // Only one picker at a time; picker_ becomes null once the finished sheet has been deleted.
    if (picker_)
        return;
    choice_.reload();
    picker_ = new CustomLLMPickerSheet(choice_, l10n_, this);
    // Deleted on finished, however the sheet is closed, which also clears picker_ for the next
    // open.
    connect(picker_, &QDialog::finished, picker_, &QObject::deleteLater);
    picker_->open();
}

void ModelBar::openBench()
{
    if (bench_)
        return;
    bench_ = new BenchView(this);
    connect(bench_, &QDialog::finished, bench_, &QObject::deleteLater);
    bench_->open();
}

// Only Show and WindowActivate trigger a reload. reload emits changed, and so a redraw, only when
// the settings differ from what is shown. The event always goes on to QWidget.
bool ModelBar::event(QEvent *event)
{
    if (event->type() == QEvent::Show || event->type() == QEvent::WindowActivate)
        choice_.reload();
    return QWidget::event(event);
}

} // namespace zd
