/*
 * Shows a strip only while the UpdateChecker reports an available update, with the new and current
 * version, a Later button and an Update now button. render sets visibility and every text. It runs
 * at construction and again on the checker's changed signal and on language changes. Later sets
 * the checker's flag to false, and the banner disappears when render next runs; Update now opens
 * an UpdateSheet.
 */
#include "gui/updates/UpdateBanner.h"

#include "core/l10n/L10n.h"
#include "gui/updates/UpdateSheet.h"
#include "gui/widgets/Buttons.h"
#include "gui/widgets/Icons.h"
#include "gui/widgets/Style.h"
#include "updates/UpdateChecker.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace zd {

UpdateBanner::UpdateBanner(UpdateChecker &checker, L10n &l10n, QWidget *parent)
    : QWidget(parent), checker_(checker), l10n_(l10n)
{
    setObjectName(QStringLiteral("updateBanner"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 8, 8, 8);
    row->setSpacing(8);
    auto *icon = new QLabel;
    icon->setPixmap(Icons::symbol(QStringLiteral("arrow.down.circle.fill"), Style::color(Style::Color::Blue))
                        .pixmap(QSize(18, 18)));
    row->addWidget(icon);

    auto *lines = new QVBoxLayout;
    lines->setSpacing(2);
    // The label texts start empty and are filled by render, so a change of language only needs
    // another render.
    title_ = Style::label(QString(), Style::Text::Caption);
    title_->setObjectName(QStringLiteral("title"));
    title_->setFont(Style::systemFont(11, QFont::Medium));
    current_ = Style::label(QString(), Style::Text::Caption, Style::Color::Secondary);
    current_->setObjectName(QStringLiteral("currentVersion"));
    current_->setFont(Style::systemFont(10));
    lines->addWidget(title_);
    lines->addWidget(current_);
    row->addLayout(lines);
    row->addStretch(1);

    later_ = Buttons::bordered(QString(), Buttons::Size::Small);
    later_->setObjectName(QStringLiteral("later"));
    // Later only clears the flag; the banner hides when the checker's change leads to render.
    connect(later_, &QPushButton::clicked, this, [this] { checker_.setUpdateAvailable(false); });
    row->addWidget(later_);
    updateNow_ = Buttons::prominent(QString(), Buttons::Size::Small);
    updateNow_->setObjectName(QStringLiteral("updateNow"));
    connect(updateNow_, &QPushButton::clicked, this, &UpdateBanner::openSheet);
    row->addWidget(updateNow_);

    connect(&checker_, &UpdateChecker::changed, this, &UpdateBanner::render);
    connect(&l10n_, &L10n::langChanged, this, &UpdateBanner::render);
    render();
}

void UpdateBanner::render()
{
    // Hiding also closes an open sheet, so no sheet is left once the offer is gone.
    const bool offered = checker_.updateAvailable();
    setVisible(offered);
    if (!offered) {
        // The sheet belongs to the row and goes with it.
        if (sheet_)
            sheet_->close();
        return;
    }
    // arg() fills the placeholder in the translated text with the version from the checker.
    title_->setText(l10n_.t(QStringLiteral("update.available")).arg(checker_.latestVersion()));
    current_->setText(l10n_.t(QStringLiteral("update.current_version")).arg(checker_.currentVersion()));
    later_->setText(l10n_.t(QStringLiteral("update.later")));
    updateNow_->setText(l10n_.t(QStringLiteral("update.update_now")));
}

void UpdateBanner::openSheet()
{
    // A second click raises the open sheet instead of opening another.
    if (sheet_) {
        sheet_->raise();
        return;
    }
    sheet_ = new UpdateSheet(checker_, l10n_, this);
    sheet_->setAttribute(Qt::WA_DeleteOnClose);
    sheet_->open();
}

void UpdateBanner::paintEvent(QPaintEvent *)
{
    // Fills the whole strip with blue at 0.10 strength on each paint, drawn under the child
    // widgets.
    QPainter(this).fillRect(rect(), Style::color(Style::Color::Blue, 0.10));
}

} // namespace zd
