#pragma once

#include "gui/settings/SelfHostedRunSheet.h"
#include "selfhosted/SelfHostedTarget.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;
class QToolButton;

namespace zd {

class Capsule;
class SelfHostedTargetStore;

// One connection of the self-hosted stores section: framework, status capsule (and a "Coming
// soon" badge), name and address; Test, Push 5 (frameworks the script can push to) and remove.
// Test and Push 5 open the run sheet with a limit of 5; remove asks first, then takes the
// connection and its token.
class SelfHostedTargetRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kLimit = 5;

    SelfHostedTargetRow(SelfHostedTargetStore &store, const SelfHostedTarget &target, QWidget *parent = nullptr);

    const SelfHostedTarget &target() const { return target_; }
    // Shows the record as the store now holds it (a status change).
    void setTarget(const SelfHostedTarget &target);

    QPushButton *testButton() const { return test_; }
    // Null for frameworks that cannot be pushed to yet.
    QPushButton *pushButton() const { return push_; }
    QToolButton *removeButton() const { return remove_; }
    Capsule *statusCapsule() const { return status_; }

    void openRunSheet(SelfHostedRunSheet::Action action);
    void confirmRemoval();
    // The sheet or question the row shows, if any.
    SelfHostedRunSheet *runSheet() const { return runSheet_; }
    QMessageBox *removalQuestion() const { return question_; }

private:
    void render();

    SelfHostedTargetStore &store_;
    SelfHostedTarget target_;
    QLabel *url_ = nullptr;
    Capsule *status_ = nullptr;
    QPushButton *test_ = nullptr;
    QPushButton *push_ = nullptr;
    QToolButton *remove_ = nullptr;
    QPointer<SelfHostedRunSheet> runSheet_;
    QPointer<QMessageBox> question_;
};

} // namespace zd
