#pragma once

#include "gui/GuiEnvironment.h"

#include <QMainWindow>

namespace zd {

class ContentView;

// The main window: the root view (sign-in gate) at 1200 x 800 where the screen has room for it,
// at least 900 x 600, and the application menu with Settings and Quit. It reports its first
// showing and its closing, which start and stop the program's services.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(GuiEnvironment env, QWidget *parent = nullptr);

    ContentView *rootView() const { return root_; }

signals:
    void firstShown();
    void closing();
    void settingsRequested();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    ContentView *root_;
    bool shown_ = false;
};

} // namespace zd
