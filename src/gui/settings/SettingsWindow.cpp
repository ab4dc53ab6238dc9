/*
 * Builds a top-level window holding a single SettingsView over the shared environment, titled from
 * the interface texts and retitled whenever the language changes.
 */
#include "gui/settings/SettingsWindow.h"

#include "core/l10n/L10n.h"
#include "gui/settings/SettingsView.h"

#include <QVBoxLayout>

namespace zd {

SettingsWindow::SettingsWindow(GuiEnvironment env, QWidget *parent) : QWidget(parent, Qt::Window), env_(std::move(env))
{
    setWindowTitle(env_.l10n.t(QStringLiteral("nav.settings")));
    resize(640, 480);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new SettingsView(env_));
    connect(&env_.l10n, &L10n::langChanged, this,
            [this] { setWindowTitle(env_.l10n.t(QStringLiteral("nav.settings"))); });
}

} // namespace zd
