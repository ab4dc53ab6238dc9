#pragma once

#include <QString>
#include <QWidget>

class QLabel;

namespace zd {

class L10n;

// A page with only a screen's title (an interface text key): what stands for a screen whose
// services the environment lacks.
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
