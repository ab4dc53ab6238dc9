/*
 * Shows one translated line for the local guest in one of two layouts chosen at construction, and
 * sets the text again on each language change. isLocalGuest is the check that screens use to
 * decide whether to show the note at all.
 */
#include "gui/widgets/CloudAccountNote.h"

#include "core/account/AuthService.h"
#include "core/l10n/L10n.h"
#include "gui/widgets/Icons.h"
#include "gui/widgets/Style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace zd {

namespace {

const QString kTextKey = QStringLiteral("login.needs_partner_account");
const QString kSymbol = QStringLiteral("rectangle.portrait.and.arrow.right");

} // namespace

bool isLocalGuest(const AuthService &auth)
{
    // With no signed-in user the result is false, so screens ask the cloud then.
    return auth.user() && auth.user()->isLocalGuest();
}

CloudAccountNote::CloudAccountNote(L10n &l10n, Look look, QWidget *parent) : QWidget(parent), l10n_(l10n)
{
    setObjectName(QStringLiteral("cloudAccountNote"));
    const bool page = look == Look::Page;
    text_ = Style::label(QString(), page ? Style::Text::Subheadline : Style::Text::Caption, Style::Color::Secondary);
    text_->setObjectName(QStringLiteral("cloudAccountNoteText"));
    // Plain text, so a translation is never read as markup.
    text_->setTextFormat(Qt::PlainText);
    text_->setWordWrap(true);
    if (page) {
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(16, 16, 16, 16);
        column->setSpacing(12);
        column->addStretch(1);
        auto *symbol = new QLabel;
        symbol->setPixmap(Icons::symbol(kSymbol, Style::color(Style::Color::Secondary)).pixmap(40, 40));
        symbol->setAlignment(Qt::AlignCenter);
        column->addWidget(symbol);
        // Centred by the stretches beside it, up to its widest, so its lines are never cut.
        text_->setAlignment(Qt::AlignCenter);
        text_->setMaximumWidth(460);
        auto *row = new QHBoxLayout;
        row->addStretch(1);
        // Stretch factors 1:100:1 give the text nearly all spare width up to its 460 px maximum;
        // beyond that the stretches take the rest and centre it.
        row->addWidget(text_, 100);
        row->addStretch(1);
        column->addLayout(row);
        column->addStretch(1);
    } else {
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(0, 2, 0, 2);
        row->addWidget(text_, 1);
    }
    connect(&l10n_, &L10n::langChanged, this, &CloudAccountNote::retranslate);
    // First fill, since no langChanged has arrived yet.
    retranslate();
}

QString CloudAccountNote::text() const
{
    return text_->text();
}

void CloudAccountNote::retranslate()
{
    text_->setText(l10n_.t(kTextKey));
}

} // namespace zd
