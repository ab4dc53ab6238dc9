/*
 * Builds the model popover once, in its constructor, from the shown model and the language of that
 * moment. It holds a title, the built-in row, the own-key row and an optional note. ChoiceRow is a
 * pressable card that paints only its tint and takes its size from the layout installed on it.
 * Clicking the built-in row writes the choice through ModelChoiceState::chooseBuiltIn and closes;
 * the own-key row closes and then emits ownKeyChosen. Nothing is rebuilt afterwards, so a change
 * of choice or language while it is open does not show.
 */
#include "gui/chat/ModelPopover.h"

#include "core/l10n/L10n.h"
#include "gui/FixedTexts.h"
#include "gui/chat/ModelChoice.h"
#include "gui/widgets/Icons.h"
#include "gui/widgets/Style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace zd {

namespace {

// Also caps the warning note's width, so a long warning wraps instead of widening the popover.
constexpr int kMinWidth = 320;

// The symbol is sized to the line height of the given text style, so it matches the text beside
// it. Top alignment keeps it level with the first line when that text wraps.
QLabel *symbolLabel(const char *name, Style::Color colour, Style::Text text, QWidget *parent)
{
    auto *label = new QLabel(parent);
    const int size = QFontMetrics(Style::font(text)).height();
    label->setPixmap(Icons::symbol(QString::fromLatin1(name), Style::color(colour)).pixmap(size, size));
    label->setAlignment(Qt::AlignTop);
    return label;
}

// The mark at the row's left: a filled check while chosen, an empty circle otherwise.
QLabel *choiceMark(bool selected, QWidget *parent)
{
    return selected ? symbolLabel("checkmark.circle.fill", Style::Color::Blue, Style::Text::Title2, parent)
                    : symbolLabel("circle", Style::Color::Secondary, Style::Text::Title2, parent);
}

QLabel *titleLabel(const QString &text, QWidget *parent)
{
    QLabel *label = Style::label(text, Style::Text::Body, std::nullopt, parent);
    QFont font = label->font();
    font.setWeight(QFont::Medium);
    label->setFont(font);
    return label;
}

} // namespace

ChoiceRow::ChoiceRow(bool selected, QWidget *parent) : QAbstractButton(parent), selected_(selected)
{
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

// Empty until a layout has been installed on the row; afterwards the layout's size.
QSize ChoiceRow::sizeHint() const
{
    return layout() ? layout()->totalSizeHint() : QSize();
}

QSize ChoiceRow::minimumSizeHint() const
{
    return layout() ? layout()->totalMinimumSize() : QSize();
}

// A row that is neither chosen nor pressed paints nothing. A chosen row gets 0.08 alpha blue,
// pressed or not; a pressed unchosen row gets 0.04.
void ChoiceRow::paintEvent(QPaintEvent *)
{
    if (!selected_ && !isDown())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = Style::color(Style::Color::Blue);
    fill.setAlphaF(selected_ ? 0.08 : 0.04);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 8, 8);
    painter.fillPath(path, fill);
}

ModelPopover::ModelPopover(ModelChoiceState &choice, L10n &l10n, QWidget *parent) : QFrame(parent, Qt::Popup)
{
    // A click outside only closes the popover (pressing the chip again must not reopen it).
    setAttribute(Qt::WA_NoMouseReplay);
    setFrameShape(QFrame::StyledPanel);
    setMinimumWidth(kMinWidth);
    const QString &lang = l10n.lang();
    const ShownModel shown = choice.shown();
    // Exactly one of the two rows is marked: the built-in row when the built-in id is chosen,
    // otherwise the own-key row.
    const bool builtIn = shown.builtInSelected;

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);
    QLabel *title = Style::label(FixedTexts::kModelPopoverTitle.in(lang), Style::Text::Headline, std::nullopt, this);
    column->addWidget(title);
    column->addSpacing(2);

    // The built-in row.
    builtIn_ = new ChoiceRow(builtIn, this);
    {
        auto *row = new QHBoxLayout(builtIn_);
        row->setContentsMargins(8, 8, 8, 8);
        row->setSpacing(10);
        row->addWidget(choiceMark(builtIn, builtIn_), 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto *head = new QHBoxLayout;
        head->setSpacing(6);
        // When the table has no built-in row, the title falls back to the fixed built-in title.
        const std::optional<LLMProviderConfig> row0 =
            findLLMProvider(QString::fromLatin1(kBuiltInProviderId), choice.providers());
        head->addWidget(
            titleLabel(row0 ? providerDisplayName(*row0, l10n) : FixedTexts::kBuiltInFallbackTitle, builtIn_));
        QLabel *badge =
            Style::label(FixedTexts::kFreeBadge.in(lang), Style::Text::Caption2, Style::Color::Green, builtIn_);
        badge->setContentsMargins(6, 2, 6, 2);
        QColor badgeFill = Style::color(Style::Color::Green);
        badgeFill.setAlphaF(0.15);
        // The badge fills its background with its palette's Window colour, 15% green. Its contents
        // margins pad the text inside that pill.
        badge->setAutoFillBackground(true);
        QPalette palette = badge->palette();
        palette.setColor(QPalette::Window, badgeFill);
        badge->setPalette(palette);
        head->addWidget(badge);
        head->addStretch(1);
        texts->addLayout(head);
        texts->addWidget(Style::label(FixedTexts::kBuiltInSubtitle.in(lang), Style::Text::Caption,
                                      Style::Color::Secondary, builtIn_));
        row->addLayout(texts, 1);
    }
    column->addWidget(builtIn_);

    // The own-key row.
    ownKey_ = new ChoiceRow(!builtIn, this);
    {
        auto *row = new QHBoxLayout(ownKey_);
        row->setContentsMargins(8, 8, 8, 8);
        row->setSpacing(10);
        row->addWidget(choiceMark(!builtIn, ownKey_), 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(titleLabel(FixedTexts::kOwnKeyTitle.in(lang), ownKey_));
        // With the own key chosen, the subtitle names the shown provider and the model as stored
        // in the choice (empty when the setting is absent), rather than shown.model.
        const QString subtitle =
            builtIn ? FixedTexts::kOwnKeySubtitle.in(lang)
                    : FixedTexts::fill(FixedTexts::kOwnKeyCurrent, FixedTexts::kOwnKeyCurrentLead.in(lang),
                                       providerDisplayName(shown.provider, l10n), choice.current().model);
        QLabel *sub = Style::label(subtitle, Style::Text::Caption, Style::Color::Secondary, ownKey_);
        texts->addWidget(sub);
        row->addLayout(texts, 1);
        row->addWidget(symbolLabel("chevron.right", Style::Color::Secondary, Style::Text::Caption, ownKey_), 0,
                       Qt::AlignVCenter);
    }
    column->addWidget(ownKey_);

    // The note on the chosen model.
    if (const std::optional<ModelNote> note = modelNote(shown, lang)) {
        column->addSpacing(4);
        if (note->kind == ModelNote::Kind::Warning) {
            note_ = Style::label(note->text, Style::Text::Caption2, Style::Color::Orange, this);
            note_->setWordWrap(true);
            note_->setMaximumWidth(kMinWidth);
            column->addWidget(note_);
        } else {
            auto *line = new QHBoxLayout;
            line->setSpacing(4);
            line->addWidget(symbolLabel("eye.fill", Style::Color::Purple, Style::Text::Caption2, this));
            note_ = Style::label(note->text, Style::Text::Caption2, Style::Color::Purple, this);
            line->addWidget(note_, 1);
            column->addLayout(line);
        }
    }

    // The popover keeps a reference to `choice`, which must outlive it. The choice is written
    // first, and then the popover closes.
    connect(builtIn_, &QAbstractButton::clicked, this, [this, &choice] {
        choice.chooseBuiltIn();
        close();
    });
    connect(ownKey_, &QAbstractButton::clicked, this, [this] {
        close();
        emit ownKeyChosen();
    });
}

// Emitted on every hide, including the popup's own close on a click outside, after the base
// handling.
void ModelPopover::hideEvent(QHideEvent *event)
{
    QFrame::hideEvent(event);
    emit hidden();
}

} // namespace zd
