#pragma once

#include "gui/updates/UpdateSheet.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;

namespace zd {

class L10n;
class UpdateChecker;

// The row above every screen that announces a newer release while the updater offers one,
// and takes no space otherwise. "Later" withdraws the offer until a later check makes it
// again; "Update Now" opens the update sheet, which closes with the row.
class UpdateBanner : public QWidget {
    Q_OBJECT
public:
    // Give it its parent here: it shows itself at once when an update is already offered.
    UpdateBanner(UpdateChecker &checker, L10n &l10n, QWidget *parent = nullptr);

    // The open sheet, if any.
    UpdateSheet *sheet() const { return sheet_; }
    QPushButton *laterButton() const { return later_; }
    QPushButton *updateNowButton() const { return updateNow_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void render();
    void openSheet();

    UpdateChecker &checker_;
    L10n &l10n_;
    QLabel *title_ = nullptr;
    QLabel *current_ = nullptr;
    QPushButton *later_ = nullptr;
    QPushButton *updateNow_ = nullptr;
    QPointer<UpdateSheet> sheet_;
};

} // namespace zd
