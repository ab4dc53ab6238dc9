#pragma once

#include "gui/GuiEnvironment.h"
#include "gui/shell/SidebarItem.h"

#include <QString>
#include <QWidget>

#include <optional>

class QListWidget;
class QPushButton;
class QLabel;
class QVBoxLayout;

namespace zd {

// The main window proper: the sidebar with the seven screens, the log-out button and the
// version line; beside it the selected screen, built anew at each selection (what a screen
// keeps in shared services survives, its own state does not). Starts on Chat.
class MainView : public QWidget {
    Q_OBJECT
public:
    explicit MainView(GuiEnvironment env, QWidget *parent = nullptr);

    SidebarItem selectedItem() const { return selected_; }
    void select(SidebarItem item);
    QWidget *currentScreen() const { return screen_; }
    QListWidget *sidebar() const { return list_; }
    QPushButton *logoutButton() const { return logout_; }
    // Shown while the last sign-out failed, with the reason.
    QLabel *logoutError() const { return logoutError_; }

    // "v<version> (<build>)"; a missing part shows as "?".
    static QString versionFooter(const std::optional<QString> &version, const std::optional<QString> &build);
    // The program's version line, computed once.
    static const QString &versionFooter();

private:
    void retranslate();
    void showScreen(SidebarItem item);
    QWidget *buildScreen(SidebarItem item);
    // The hook where the update banner goes, above every screen.
    void addUpdateBanner(QVBoxLayout *detail);

    GuiEnvironment env_;
    SidebarItem selected_ = SidebarItem::Chat;
    QListWidget *list_ = nullptr;
    QPushButton *logout_ = nullptr;
    QLabel *logoutError_ = nullptr;
    std::optional<QString> logoutFailure_;
    QLabel *version_ = nullptr;
    QVBoxLayout *detail_ = nullptr;
    QWidget *screen_ = nullptr;
};

} // namespace zd
