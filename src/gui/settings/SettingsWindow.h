#pragma once

#include "gui/GuiEnvironment.h"

#include <QWidget>

namespace zd {

// The Settings window, opened from the application menu. It shows the Settings screen over the
// same services as the main window; until that screen exists, a page with its title.
class SettingsWindow : public QWidget {
    Q_OBJECT
public:
    explicit SettingsWindow(GuiEnvironment env, QWidget *parent = nullptr);

private:
    GuiEnvironment env_;
};

} // namespace zd
