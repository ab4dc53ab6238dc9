#pragma once

#include <QList>
#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace zd {

class L10n;

// What the message list shows while no conversation is open or the open one is empty: the
// title, two lines of introduction and five suggestions in the interface language. A
// suggestion only fills the composer (`suggestionChosen`); nothing is sent.
class WelcomeView : public QWidget {
    Q_OBJECT
public:
    explicit WelcomeView(L10n &l10n, QWidget *parent = nullptr);

    QList<QPushButton *> suggestionButtons() const { return buttons_; }

signals:
    void suggestionChosen(const QString &text);

private:
    void render();

    L10n &l10n_;
    QLabel *desc_ = nullptr;
    QLabel *hint_ = nullptr;
    QVBoxLayout *suggestions_ = nullptr;
    QList<QPushButton *> buttons_;
};

} // namespace zd
