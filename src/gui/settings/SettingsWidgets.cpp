/*
 * Builds small widgets shared by the Settings sections: a coloured symbol-and-caption line, a
 * combo box that wheel turns cannot focus, heading and caption labels, and red error lines for
 * secrets and .env files. Colours come from Style and symbols from Icons, and the error lines
 * localise through L10n and FixedTexts::fill. EnvProblemLines rebuilds its labels only when its
 * computed texts change.
 */
#include "gui/settings/SettingsWidgets.h"

#include "core/l10n/L10n.h"
#include "gui/FixedTexts.h"
#include "gui/widgets/Icons.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace zd::SettingsWidgets {

namespace {
// Pixel size used for both the icon label's fixed size and the pixmap it draws.
constexpr int kSymbolSize = 12;
} // namespace

SymbolLine::SymbolLine(const QString &symbol, Style::Color color, QWidget *parent)
    : QWidget(parent), icon_(new QLabel), label_(Style::label(QString(), Style::Text::Caption))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    icon_->setFixedSize(kSymbolSize, kSymbolSize);
    // Top-aligned so the icon stays beside the first line when the caption wraps.
    row->addWidget(icon_, 0, Qt::AlignTop);
    label_->setWordWrap(true);
    label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(label_, 1);
    setSymbol(symbol, color);
}

void SymbolLine::setSymbol(const QString &symbol, Style::Color color)
{
    // The icon and the text are recoloured together, so a later setSymbol keeps them matching.
    icon_->setPixmap(Icons::symbol(symbol, Style::color(color)).pixmap(kSymbolSize, kSymbolSize));
    Style::setTextColor(label_, Style::color(color));
}

void SymbolLine::setText(const QString &text)
{
    label_->setText(text);
}

Picker::Picker(QWidget *parent) : QComboBox(parent)
{
    // StrongFocus accepts focus by Tab and click, but not by the wheel.
    setFocusPolicy(Qt::StrongFocus);
}

SymbolLine *savedMark()
{
    auto *mark = new SymbolLine(QStringLiteral("checkmark"), Style::Color::Green);
    // A short text that stays on one line beside its button.
    mark->label()->setWordWrap(false);
    return mark;
}

void showText(QLineEdit *edit, const QString &text)
{
    // Skipping an equal text avoids setText, which would move the cursor to the end while the user
    // types.
    if (edit->text() != text)
        edit->setText(text);
}

QLabel *heading()
{
    QLabel *label = Style::label(QString(), Style::Text::Subheadline);
    QFont font = label->font();
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    return label;
}

QLabel *caption(Style::Color color)
{
    QLabel *label = Style::label(QString(), Style::Text::Caption, color);
    label->setWordWrap(true);
    return label;
}

QString envProblemText(const EnvFileOutcome &problem, const L10n &l10n)
{
    QString why;
    switch (problem.result) {
    case EnvFileOutcome::Result::Unreadable:
        why = l10n.t(QStringLiteral("settings.env_unreadable"));
        break;
    case EnvFileOutcome::Result::NotUtf8:
        why = l10n.t(QStringLiteral("settings.env_not_utf8"));
        break;
    case EnvFileOutcome::Result::WriteFailed:
    case EnvFileOutcome::Result::Written:
    case EnvFileOutcome::Result::NoProjectFolder:
        // These results share one reason: the outcome's detail, or the generic write failure when
        // the detail is empty.
        why = problem.detail.isEmpty() ? l10n.t(QStringLiteral("settings.env_write_failed")) : problem.detail;
        break;
    }
    // The path and the reason are filled into one localised sentence.
    return FixedTexts::fill(l10n.t(QStringLiteral("settings.env_not_written")), problem.path, why);
}

SecretErrorLine::SecretErrorLine()
{
    setFont(Style::font(Style::Text::Caption));
    Style::setTextColor(this, Style::color(Style::Color::Red));
    setWordWrap(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    setVisible(false);
}

void SecretErrorLine::render(const std::optional<QString> &error, const L10n &l10n)
{
    // The error text is placed inside the keychain message; no error clears the text and hides the
    // line.
    setText(error ? FixedTexts::fill(l10n.t(QStringLiteral("settings.keychain_failed")), *error) : QString());
    setVisible(error.has_value());
}

EnvProblemLines::EnvProblemLines(QWidget *parent) : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    setVisible(false);
}

void EnvProblemLines::render(const std::vector<EnvFileOutcome> &problems, const L10n &l10n)
{
    QStringList texts;
    for (const EnvFileOutcome &problem : problems)
        texts << envProblemText(problem, l10n);
    // render may run on every model change; equal texts keep the existing labels instead of
    // recreating them.
    if (texts == texts_)
        return;
    texts_ = texts;
    // Only direct child labels are deleted; deleting a widget also takes it out of the layout.
    qDeleteAll(findChildren<QLabel *>(Qt::FindDirectChildrenOnly));
    for (const QString &text : texts_) {
        QLabel *line = caption(Style::Color::Red);
        line->setText(text);
        line->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout()->addWidget(line);
    }
    setVisible(!texts_.isEmpty());
}

} // namespace zd::SettingsWidgets
