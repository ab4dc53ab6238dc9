/*
 * Shows a screen's title, looked up from its interface text key, at the top of an otherwise empty
 * page, and looks it up again on each language change so title() follows the current language.
 */
#include "gui/shell/PlaceholderScreen.h"

#include "core/l10n/L10n.h"
#include "gui/widgets/Style.h"

#include <QLabel>
#include <QVBoxLayout>

namespace zd {

PlaceholderScreen::PlaceholderScreen(L10n &l10n, QString titleKey, QWidget *parent)
    : QWidget(parent), l10n_(l10n), titleKey_(std::move(titleKey))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    title_ = Style::label(l10n_.t(titleKey_), Style::Text::Title);
    title_->setObjectName(QStringLiteral("title"));
    layout->addWidget(title_);
    layout->addStretch(1);
    connect(&l10n_, &L10n::langChanged, this, [this] { title_->setText(l10n_.t(titleKey_)); });
}

QString PlaceholderScreen::title() const
{
    return title_->text();
}

} // namespace zd
