#pragma once

#include "gui/GuiEnvironment.h"

#include <QWidget>

namespace zd {

// The Settings window, opened from the application menu. It shows a Settings screen of its own
// over the same services as the main window.
class SettingsWindow : public QWidget {
    Q_OBJECT
public:
    explicit SettingsWindow(GuiEnvironment env, QWidget *parent = nullptr);

private:
    GuiEnvironment env_;
};

} // namespace zd
