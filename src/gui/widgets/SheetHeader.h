#pragma once

#include <QWidget>

class QDialog;
class QFrame;
class QToolButton;

namespace zd {

// The top of a sheet (a modal dialog over a screen): its title, an optional line under it in
// small secondary print, and a close button that rejects the sheet, above a divider.
class SheetHeader : public QWidget {
    Q_OBJECT
public:
    SheetHeader(QDialog *sheet, const QString &title, const QString &subtitle = QString());

    QToolButton *closeButton() const { return close_; }

    // A thin horizontal line between the parts of a sheet.
    static QFrame *divider();

private:
    QToolButton *close_;
};

} // namespace zd
