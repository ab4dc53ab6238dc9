/*
 * Stacks a checkable tool button above the given content, which the layout takes in and reparents.
 * The toggled handler flips both the arrow and the content's visibility, so a click and setOpen go
 * the same way.
 */
#include "gui/widgets/DisclosureGroup.h"

#include <QToolButton>
#include <QVBoxLayout>

namespace zd {

DisclosureGroup::DisclosureGroup(QWidget *content, QWidget *parent)
    : QWidget(parent), toggle_(new QToolButton), content_(content)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    toggle_->setCheckable(true);
    toggle_->setAutoRaise(true);
    toggle_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toggle_->setArrowType(Qt::RightArrow);
    toggle_->setCursor(Qt::PointingHandCursor);
    layout->addWidget(toggle_, 0, Qt::AlignLeft);
    layout->addWidget(content_);
    // Starts hidden to match the unchecked toggle; setOpen(false) at this point emits nothing,
    // because the state does not change.
    content_->setVisible(false);
    connect(toggle_, &QToolButton::toggled, this, [this](bool open) {
        toggle_->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        content_->setVisible(open);
    });
}

void DisclosureGroup::setTitle(const QString &title)
{
    toggle_->setText(title);
}

bool DisclosureGroup::isOpen() const
{
    return toggle_->isChecked();
}

void DisclosureGroup::setOpen(bool open)
{
    toggle_->setChecked(open);
}

} // namespace zd
