#pragma once

#include <QString>
#include <QWidget>

class QLabel;

namespace zd {

class L10n;

// The page of a screen that is not built yet: only its title (an interface text key).
class PlaceholderScreen : public QWidget {
    Q_OBJECT
public:
    PlaceholderScreen(L10n &l10n, QString titleKey, QWidget *parent = nullptr);
    QString title() const;

private:
    L10n &l10n_;
    QString titleKey_;
    QLabel *title_;
};

} // namespace zd
