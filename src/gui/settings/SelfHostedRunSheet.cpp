/*
 * A dialog that creates a SelfHostedPushRun for one target and action in its constructor, starts
 * it the first time it is shown, and mirrors it. The log pane follows the run's logReset and
 * logAppended signals, and the footer (spinner, status icon and text, Cancel or Close button)
 * follows stateChanged. Esc, the close button and destruction all cancel the run; the footer
 * button and Ctrl+Return close the sheet only once the run is over.
 */
#include "gui/settings/SelfHostedRunSheet.h"

#include "gui/FixedTexts.h"
#include "gui/widgets/PageWheel.h"
#include "gui/settings/SelfHostedTexts.h"
#include "gui/widgets/ButtonStyle.h"
#include "gui/widgets/Icons.h"
#include "gui/widgets/SheetHeader.h"
#include "gui/widgets/Spinner.h"
#include "gui/widgets/Style.h"

#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QTextCursor>
#include <QToolButton>
#include <QVBoxLayout>

namespace zd {

SelfHostedRunSheet::SelfHostedRunSheet(SelfHostedTargetStore &store, const SelfHostedTarget &target, Action action,
                                       int limit, QWidget *parent)
    : QDialog(parent), run_(SelfHostedPushRun::create(store, target, action, limit))
{
    // Closing deletes the sheet, which runs the destructor and its cancel.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(action == Action::Health ? FixedTexts::kSelfHostedTestTitle : FixedTexts::kSelfHostedPushTitle);
    setMinimumSize(700, 460);
    PageWheel::scrollOverFields(this);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header =
        new SheetHeader(this, windowTitle(), SelfHostedTexts::runSubtitle(target.framework, target.storeName));
    closeButton_ = header->closeButton();
    column->addWidget(header);

    log_ = new QPlainTextEdit;
    log_->setObjectName(QStringLiteral("log"));
    log_->setReadOnly(true);
    log_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    log_->setFrameShape(QFrame::NoFrame);
    log_->setFont(Style::font(Style::Text::CaptionMono));
    log_->setPlaceholderText(FixedTexts::kSelfHostedWaiting);
    log_->document()->setDocumentMargin(12);
    QPalette logPalette = log_->palette();
    // The log pane is darkened by blending black with the window colour, with white text; the
    // placeholder uses white blended halfway into that background.
    const QColor background = Style::blend(QColor(Qt::black), palette().color(QPalette::Window), 0.85);
    logPalette.setColor(QPalette::Base, background);
    logPalette.setColor(QPalette::Text, QColor(Qt::white));
    logPalette.setColor(QPalette::PlaceholderText, Style::blend(QColor(Qt::white), background, 0.5));
    log_->setPalette(logPalette);
    column->addWidget(log_, 1);
    column->addWidget(SheetHeader::divider());

    auto *footer = new QHBoxLayout;
    footer->setContentsMargins(16, 10, 16, 10);
    footer->setSpacing(6);
    spinner_ = new Spinner(14);
    statusIcon_ = new QLabel;
    status_ = Style::label(QString(), Style::Text::Body);
    status_->setObjectName(QStringLiteral("status"));
    footer->addWidget(spinner_);
    footer->addWidget(statusIcon_);
    footer->addWidget(status_);
    footer->addStretch(1);
    footerButton_ = new QPushButton;
    footerButton_->setObjectName(QStringLiteral("footerButton"));
    connect(footerButton_, &QPushButton::clicked, this, &SelfHostedRunSheet::footerClicked);
    footer->addWidget(footerButton_);
    column->addLayout(footer);

    // Close, while the run is over.
    auto *closeShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), this);
    // Ctrl+Return does nothing while the run goes on.
    connect(closeShortcut, &QShortcut::activated, this, [this] {
        if (!run_->isRunning())
            accept();
    });

    connect(run_.get(), &SelfHostedPushRun::logReset, this, &SelfHostedRunSheet::resetLog);
    connect(run_.get(), &SelfHostedPushRun::logAppended, this, &SelfHostedRunSheet::appendLog);
    connect(run_.get(), &SelfHostedPushRun::stateChanged, this, &SelfHostedRunSheet::renderState);
    // The first render happens before the run starts: no exit code yet, so spinner, icon and
    // status stay hidden.
    renderState();
}

SelfHostedRunSheet::~SelfHostedRunSheet()
{
    // A sheet that goes away with its window ends its child like the close button does.
    run_->disconnect(this);
    run_->cancel();
}

QString SelfHostedRunSheet::logText() const
{
    return log_->toPlainText();
}

QString SelfHostedRunSheet::statusText() const
{
    // Empty while the status line is hidden, even if it still holds an old text.
    return status_->isVisibleTo(this) ? status_->text() : QString();
}

void SelfHostedRunSheet::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A second show, after hide and show, does not start the run again.
    if (!shownOnce_) {
        shownOnce_ = true;
        run_->start();
    }
}

void SelfHostedRunSheet::reject()
{
    // Cancel first, then the usual reject close.
    run_->cancel();
    QDialog::reject();
}

void SelfHostedRunSheet::footerClicked()
{
    // The same button cancels while the run goes on and closes once it is over; renderState sets
    // its text to match.
    if (run_->isRunning())
        run_->cancel();
    else
        accept();
}

void SelfHostedRunSheet::renderState()
{
    const bool running = run_->isRunning();
    const std::optional<int> &code = run_->exitCode();
    spinner_->setVisible(running);
    // The icon appears only after the run has ended with an exit code; status text appears while
    // running or after that.
    statusIcon_->setVisible(!running && code.has_value());
    status_->setVisible(running || code.has_value());
    if (running) {
        status_->setText(FixedTexts::kSelfHostedRunning);
        Style::setTextColor(status_, palette().color(QPalette::WindowText));
    } else if (code) {
        // Exit code 0 counts as success; any other code is shown through
        // SelfHostedTexts::exitStatus in red.
        const bool succeeded = *code == 0;
        const QColor color = Style::color(succeeded ? Style::Color::Green : Style::Color::Red);
        status_->setText(succeeded ? FixedTexts::kSelfHostedSuccess : SelfHostedTexts::exitStatus(*code));
        Style::setTextColor(status_, color);
        statusIcon_->setPixmap(Icons::symbol(succeeded ? QStringLiteral("checkmark.circle.fill")
                                                       : QStringLiteral("exclamationmark.triangle.fill"),
                                             color)
                                   .pixmap(QSize(14, 14), devicePixelRatioF()));
    }

    footerButton_->setText(running ? FixedTexts::kSelfHostedCancel : FixedTexts::kSelfHostedClose);
    // Destructive style while Cancel is shown; the default palette brings it back to a plain
    // Close.
    if (running)
        ButtonStyle::destructive(footerButton_);
    else
        footerButton_->setPalette(QPalette());
}

void SelfHostedRunSheet::resetLog()
{
    // Replaces the whole pane with the run's current log.
    log_->setPlainText(run_->log());
}

void SelfHostedRunSheet::appendLog(const QString &text, qsizetype cut)
{
    // Edits at the ends of the document: the pane never lays out the whole log again.
    QTextCursor cursor(log_->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text);
    // cut is the number of leading characters dropped from the log; that range at the start of the
    // pane is replaced by the truncation marker. For example, cut 500 turns characters 0 to 499
    // into the marker. Zero or less leaves the start as it is.
    if (cut > 0) {
        cursor.setPosition(0);
        cursor.setPosition(static_cast<int>(cut), QTextCursor::KeepAnchor);
        cursor.insertText(SelfHostedPushRun::truncationMarker());
    }
    QScrollBar *bar = log_->verticalScrollBar();
    // After every append the view jumps to the bottom, so the newest output stays in sight.
    bar->setValue(bar->maximum());
}

} // namespace zd
