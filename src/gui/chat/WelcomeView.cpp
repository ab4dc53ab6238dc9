/*
 * Builds the welcome screen once in the constructor and refills its language-dependent parts in
 * render, which runs at construction and again on every langChanged of the L10n object. The title
 * is fixed text. The two labels and the suggestion buttons are rewritten for the current language,
 * and each button emits suggestionChosen with the text it was built with.
 */
#include "gui/chat/WelcomeView.h"

#include "core/l10n/L10n.h"
#include "gui/FixedTexts.h"
#include "gui/widgets/Icons.h"
#include "gui/widgets/Style.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace zd {

WelcomeView::WelcomeView(L10n &l10n, QWidget *parent) : QWidget(parent), l10n_(l10n)
{
    auto *column = new QVBoxLayout(this);
    // The top margin of 100 pushes the content down. The stretch added last takes the leftover
    // height, so the content stays near the top instead of being centred.
    column->setContentsMargins(16, 100, 16, 16);
    column->setSpacing(12);
    auto *title = Style::label(FixedTexts::kChatTitle, Style::Text::Title);
    title->setAlignment(Qt::AlignHCenter);
    column->addWidget(title);
    desc_ = Style::label(QString(), Style::Text::Body, Style::Color::Secondary, this);
    hint_ = Style::label(QString(), Style::Text::Caption, Style::Color::Secondary, this);
    for (QLabel *label : {desc_, hint_}) {
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignHCenter);
        // Plain text, so a translation that holds '<' or '&' is shown as written and never read as
        // markup.
        label->setTextFormat(Qt::PlainText);
        column->addWidget(label); // full width: a wrapped label gets its height from it
    }
    auto *box = new QWidget(this);
    suggestions_ = new QVBoxLayout(box);
    suggestions_->setContentsMargins(0, 8, 0, 0);
    suggestions_->setSpacing(6);
    column->addWidget(box, 0, Qt::AlignHCenter);
    column->addStretch(1);

    connect(&l10n_, &L10n::langChanged, this, &WelcomeView::render);
    render();
}

void WelcomeView::render()
{
    desc_->setText(l10n_.t(QStringLiteral("chat.welcome_desc")));
    hint_->setText(l10n_.t(QStringLiteral("chat.welcome_hint")));
    // The old buttons are deleted before the new ones are made, so a language change leaves one
    // set of suggestions instead of adding another.
    qDeleteAll(buttons_);
    buttons_.clear();
    QColor background = Style::color(Style::Color::Blue);
    // An 8% tint of the accent blue, written as #AARRGGBB so that the style sheet keeps the alpha.
    background.setAlphaF(0.08);
    const QString look = QStringLiteral("QPushButton { background: %1; border: none; border-radius: 12px; "
                                        "padding: 6px 12px; text-align: left; }")
                             .arg(background.name(QColor::HexArgb));
    const QIcon sparkles = Icons::symbol(QStringLiteral("sparkles"), Style::color(Style::Color::Blue));
    for (const FixedTexts::Pair &suggestion : FixedTexts::kChatSuggestions) {
        const QString text = suggestion.in(l10n_.lang());
        auto *button = new QPushButton(sparkles, text);
        button->setFlat(true);
        button->setIconSize(QSize(10, 10));
        button->setFont(Style::font(Style::Text::Callout));
        button->setStyleSheet(look);
        button->setCursor(Qt::PointingHandCursor);
        // The text is captured by value in the current language, so the emitted text always
        // matches the button's label.
        connect(button, &QPushButton::clicked, this, [this, text] { emit suggestionChosen(text); });
        suggestions_->addWidget(button, 0, Qt::AlignLeft);
        buttons_ << button;
    }
}

} // namespace zd
