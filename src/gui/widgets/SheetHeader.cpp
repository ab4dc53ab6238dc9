/*
 * Builds a sheet's header as a column: a row with the title (and the subtitle when one is given)
 * beside a close button, then a divider. The header is created as a child of the sheet, and its
 * close button rejects that sheet.
 */
#include "gui/widgets/SheetHeader.h"

#include "gui/widgets/Icons.h"
#include "gui/widgets/Style.h"

#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace zd {

SheetHeader::SheetHeader(QDialog *sheet, const QString &title, const QString &subtitle) : QWidget(sheet)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *row = new QHBoxLayout;
    row->setContentsMargins(16, 12, 12, 12);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto *titleLabel = Style::label(title, Style::Text::Title2);
    // Object names let the title, subtitle and close button be found by name, for example with
    // findChild or a style sheet selector.
    titleLabel->setObjectName(QStringLiteral("title"));
    // Replaces the Title2 font the label was given with a demibold one at the same 17 pixels.
    titleLabel->setFont(Style::systemFont(17, QFont::DemiBold));
    titles->addWidget(titleLabel);
    if (!subtitle.isEmpty()) {
        auto *subtitleLabel = Style::label(subtitle, Style::Text::Caption, Style::Color::Secondary);
        subtitleLabel->setObjectName(QStringLiteral("subtitle"));
        titles->addWidget(subtitleLabel);
    }
    row->addLayout(titles, 1);
    close_ = new QToolButton;
    close_->setObjectName(QStringLiteral("closeSheet"));
    close_->setIcon(Icons::symbol(QStringLiteral("xmark.circle.fill"), Style::color(Style::Color::Secondary)));
    close_->setIconSize(QSize(20, 20));
    close_->setAutoRaise(true);
    // Clicking the button ends the sheet through QDialog::reject, the same path Escape takes, so
    // the dialog's result is Rejected.
    connect(close_, &QToolButton::clicked, sheet, &QDialog::reject);
    // AlignTop keeps the button level with the title when a subtitle makes the row taller.
    row->addWidget(close_, 0, Qt::AlignTop);
    column->addLayout(row);
    column->addWidget(divider());
}

QFrame *SheetHeader::divider()
{
    // Created without a parent; the layout it is added to takes ownership.
    auto *line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

} // namespace zd
