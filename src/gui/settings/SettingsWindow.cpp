#include "gui/settings/SettingsWindow.h"

#include "core/l10n/L10n.h"
#include "gui/shell/PlaceholderScreen.h"

#include <QVBoxLayout>

namespace zd {

SettingsWindow::SettingsWindow(GuiEnvironment env, QWidget *parent) : QWidget(parent, Qt::Window), env_(std::move(env))
{
    setWindowTitle(env_.l10n.t(QStringLiteral("nav.settings")));
    resize(640, 480);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The Settings screen goes here once it exists: layout->addWidget(new SettingsView(env_)).
    layout->addWidget(new PlaceholderScreen(env_.l10n, QStringLiteral("nav.settings")));
    connect(&env_.l10n, &L10n::langChanged, this,
            [this] { setWindowTitle(env_.l10n.t(QStringLiteral("nav.settings"))); });
}

} // namespace zd
