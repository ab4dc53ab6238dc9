#pragma once

#include "selfhosted/SelfHostedPushRun.h"

#include <QDialog>

#include <memory>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace zd {

class SelfHostedTargetStore;
class Spinner;

// The sheet that tests a self-hosted store connection or pushes products to it: it starts a
// SelfHostedPushRun when first shown and renders it (title, framework and store, the live log,
// the outcome). Cancel ends the run's process group and keeps the sheet; the close button (and
// Esc) end it and close the sheet, and the run still records the outcome of a test; Close
// (Ctrl+Return) closes a sheet whose run is over. The sheet deletes itself when closed.
class SelfHostedRunSheet : public QDialog {
    Q_OBJECT
public:
    using Action = SelfHostedPushRun::Action;

    SelfHostedRunSheet(SelfHostedTargetStore &store, const SelfHostedTarget &target, Action action, int limit,
                       QWidget *parent = nullptr);
    ~SelfHostedRunSheet() override;

    SelfHostedPushRun &run() const { return *run_; }
    // What the log pane holds.
    QString logText() const;
    // The footer's status text, empty when it shows none.
    QString statusText() const;
    // Cancel while the run goes on, Close otherwise.
    QPushButton *footerButton() const { return footerButton_; }
    QToolButton *closeButton() const { return closeButton_; }

    // Esc and the close button: ends a running child, then closes.
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void renderState();
    void resetLog();
    void appendLog(const QString &text, qsizetype cut);
    void footerClicked();

    std::shared_ptr<SelfHostedPushRun> run_;
    bool shownOnce_ = false;

    QPlainTextEdit *log_ = nullptr;
    Spinner *spinner_ = nullptr;
    QLabel *statusIcon_ = nullptr;
    QLabel *status_ = nullptr;
    QPushButton *footerButton_ = nullptr;
    QToolButton *closeButton_ = nullptr;
};

} // namespace zd
