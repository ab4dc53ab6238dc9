/*
 * Builds the widget for one self-hosted connection: a text column (framework name, status capsule,
 * a "Coming soon" badge for such frameworks, store name and a middle-shortened address) and a
 * button column (Test, Push where the framework allows it, and a trash button). Only the status
 * capsule depends on the record after construction: render() recolours and relabels it from
 * target_, and setTarget() swaps the record and calls render(). Test and Push open one
 * window-modal run sheet at a time. Remove opens one confirmation at a time, whose Remove button
 * passes a copy of the record to the store.
 */
#include "gui/settings/SelfHostedTargetRow.h"

#include "gui/FixedTexts.h"
#include "gui/settings/SelfHostedTexts.h"
#include "gui/widgets/ButtonStyle.h"
#include "gui/widgets/Capsule.h"
#include "gui/widgets/Icons.h"
#include "gui/widgets/Style.h"
#include "selfhosted/SelfHostedTargetStore.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QResizeEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace zd {

namespace {

// Each of the four statuses gets its own capsule colour. The Gray after the switch gives every
// path a return value for a status outside the four cases.
Style::Color statusColor(SelfHostedTarget::Status status)
{
    switch (status) {
    case SelfHostedTarget::Status::Unverified:
        return Style::Color::Orange;
    case SelfHostedTarget::Status::Active:
        return Style::Color::Green;
    case SelfHostedTarget::Status::Paused:
        return Style::Color::Gray;
    case SelfHostedTarget::Status::Failed:
        return Style::Color::Red;
    }
    return Style::Color::Gray;
}

// One line of text, shortened in the middle to the width it gets; the whole text as tooltip.
class MiddleElidedLabel : public QLabel {
public:
    explicit MiddleElidedLabel(QWidget *parent = nullptr) : QLabel(parent)
    {
        // An Ignored horizontal policy lets the layout make the label narrower than its text.
        // Without it, the full address would set the row's minimum width and the text would never
        // be shortened.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    void setFullText(const QString &text)
    {
        full_ = text;
        setToolTip(text);
        elide();
    }

protected:
    // The shortened text depends on the width, so it is recomputed after every resize. The
    // untouched text stays in full_.
    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        elide();
    }

private:
    // For example, a long address in a narrow label keeps its start and its end, with an ellipsis
    // in place of the middle.
    void elide() { setText(fontMetrics().elidedText(full_, Qt::ElideMiddle, qMax(0, width()))); }

    QString full_;
};

// A caption-font button with a 13×13 icon and a tooltip. It has no parent until the caller adds it
// to a layout.
QPushButton *captionButton(const QString &text, const QString &symbol, const QColor &iconColor, const QString &help)
{
    auto *button = new QPushButton(Icons::symbol(symbol, iconColor), text);
    button->setFont(Style::font(Style::Text::Caption));
    button->setIconSize(QSize(13, 13));
    button->setToolTip(help);
    return button;
}

} // namespace

SelfHostedTargetRow::SelfHostedTargetRow(SelfHostedTargetStore &store, const SelfHostedTarget &target, QWidget *parent)
    : QWidget(parent), store_(store), target_(target)
{
    auto *line = new QHBoxLayout(this);
    line->setContentsMargins(0, 4, 0, 4);
    line->setSpacing(12);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *titleLine = new QHBoxLayout;
    titleLine->setSpacing(6);
    auto *framework = Style::label(target.framework.displayName(), Style::Text::Body);
    framework->setObjectName(QStringLiteral("framework"));
    framework->setFont(Style::systemFont(13, QFont::Medium));
    titleLine->addWidget(framework);
    // The capsule starts empty and gray. render() at the end of the constructor sets its text and
    // colour.
    status_ = new Capsule(QString(), Style::color(Style::Color::Gray));
    status_->setObjectName(QStringLiteral("status"));
    titleLine->addWidget(status_);
    // Frameworks that are coming soon get the badge here and no Push button below, so push_ stays
    // null for them.
    if (target.framework.isComingSoon()) {
        auto *badge = new Capsule(FixedTexts::kSelfHostedComingSoon, Style::color(Style::Color::Orange));
        badge->setObjectName(QStringLiteral("comingSoon"));
        titleLine->addWidget(badge);
    }
    titleLine->addStretch(1);
    texts->addLayout(titleLine);
    auto *name = Style::label(target.storeName, Style::Text::Caption, Style::Color::Secondary);
    name->setObjectName(QStringLiteral("storeName"));
    // Plain text, so a store name that looks like markup is shown literally.
    name->setTextFormat(Qt::PlainText);
    texts->addWidget(name);
    auto *url = new MiddleElidedLabel;
    url->setObjectName(QStringLiteral("storeUrl"));
    url->setTextFormat(Qt::PlainText);
    url->setFont(Style::systemFont(10));
    Style::setTextColor(url, Style::color(Style::Color::Tertiary));
    // The whole address is also set as the tooltip, so it can still be read when it is shortened.
    url->setFullText(target.storeUrl);
    url_ = url;
    texts->addWidget(url);
    line->addLayout(texts, 1);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    test_ = captionButton(FixedTexts::kSelfHostedTest, QStringLiteral("antenna.radiowaves.left.and.right"),
                          Style::color(Style::Color::Blue), FixedTexts::kSelfHostedTestHelp);
    test_->setObjectName(QStringLiteral("test"));
    connect(test_, &QPushButton::clicked, this, [this] { openRunSheet(SelfHostedRunSheet::Action::Health); });
    buttons->addWidget(test_);
    // Push is built only for frameworks that are not coming soon. pushButton() returns null
    // otherwise.
    if (!target.framework.isComingSoon()) {
        push_ = captionButton(FixedTexts::kSelfHostedPush, QStringLiteral("arrow.up.circle.fill"), QColor(Qt::white),
                              FixedTexts::kSelfHostedPushHelp);
        push_->setObjectName(QStringLiteral("push"));
        ButtonStyle::prominent(push_);
        connect(push_, &QPushButton::clicked, this, [this] { openRunSheet(SelfHostedRunSheet::Action::Push); });
        buttons->addWidget(push_);
    }
    remove_ = new QToolButton;
    remove_->setObjectName(QStringLiteral("remove"));
    remove_->setIcon(Icons::symbol(QStringLiteral("trash"), Style::color(Style::Color::Red)));
    remove_->setAutoRaise(true);
    remove_->setToolTip(FixedTexts::kSelfHostedRemoveHelp);
    connect(remove_, &QToolButton::clicked, this, &SelfHostedTargetRow::confirmRemoval);
    buttons->addWidget(remove_);
    line->addLayout(buttons);
    // Top alignment keeps the buttons level with the framework line when the text column is
    // taller.
    line->setAlignment(buttons, Qt::AlignTop);

    render();
}

void SelfHostedTargetRow::setTarget(const SelfHostedTarget &target)
{
    target_ = target;
    render();
}

void SelfHostedTargetRow::render()
{
    status_->setText(SelfHostedTexts::statusPill(target_.status));
    status_->setColor(Style::color(statusColor(target_.status)));
}

void SelfHostedTargetRow::openRunSheet(SelfHostedRunSheet::Action action)
{
    // runSheet_ is a QPointer, which becomes null once the sheet object is destroyed. While it
    // exists, another Test or Push click does nothing.
    if (runSheet_)
        return;
    // The sheet gets the row's store, its current record, the chosen action and the limit of 5,
    // and it is parented to the row.
    runSheet_ = new SelfHostedRunSheet(store_, target_, action, kLimit, this);
    runSheet_->setWindowModality(Qt::WindowModal);
    runSheet_->show();
}

void SelfHostedTargetRow::confirmRemoval()
{
    // While a confirmation exists, another click on the trash button does nothing.
    if (question_)
        return;
    question_ = new QMessageBox(QMessageBox::Warning, SelfHostedTexts::removeTitle(target_.storeName),
                                SelfHostedTexts::removeTitle(target_.storeName), QMessageBox::NoButton, this);
    question_->setTextFormat(Qt::PlainText);
    question_->setInformativeText(FixedTexts::kSelfHostedRemoveMessage);
    // Deleting the box on close nulls question_, so the next click asks again.
    question_->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton *remove = question_->addButton(FixedTexts::kSelfHostedRemove, QMessageBox::DestructiveRole);
    remove->setObjectName(QStringLiteral("confirmRemove"));
    ButtonStyle::destructive(remove);
    QPushButton *cancel = question_->addButton(FixedTexts::kSelfHostedCancel, QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancelRemove"));
    // Cancel is the default button, so pressing Enter does not remove the connection.
    question_->setDefaultButton(cancel);
    connect(remove, &QPushButton::clicked, this, [this] {
        // The row goes away with the connection: nothing of it is touched afterwards.
        const SelfHostedTarget target = target_;
        store_.remove(target);
    });
    // open() shows the box window-modal and returns at once. The removal happens in the Remove
    // button's handler, not after this call.
    question_->open();
}

} // namespace zd
