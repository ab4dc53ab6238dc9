#pragma once

#include <QWidget>

class QToolButton;
class QVBoxLayout;

namespace zd {

// A titled group whose content opens and closes with a click on the title (an arrow beside
// it shows which). It starts closed; its open state is not kept anywhere.
class DisclosureGroup : public QWidget {
    Q_OBJECT
public:
    explicit DisclosureGroup(QWidget *content, QWidget *parent = nullptr);

    void setTitle(const QString &title);
    bool isOpen() const;
    void setOpen(bool open);
    QToolButton *toggle() const { return toggle_; }
    QWidget *content() const { return content_; }

private:
    QToolButton *toggle_;
    QWidget *content_;
};

} // namespace zd
