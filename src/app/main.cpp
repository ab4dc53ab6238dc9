#include "app/SingleInstance.h"
#include "app/StartRefusal.h"
#include "app/ZadodeduvApp.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zadodeduv"));
    QApplication::setApplicationVersion(QStringLiteral(ZD_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("zadodeduv"));
    // Closing the main window quits (the application decides, also with the Settings window open).
    QApplication::setQuitOnLastWindowClosed(true);

    // A second start hands its request to the running instance and ends, also when that one
    // does not answer. A zadodeduv:// address with no instance running has no sign-in to
    // finish and is ignored.
    const std::optional<QUrl> callback = zd::ZadodeduvApp::callbackArgument(QApplication::arguments());
    zd::SingleInstance instance(zd::SingleInstance::defaultPlaces());
    switch (instance.start(zd::SingleInstance::Request{callback})) {
    case zd::SingleInstance::Role::HandedOver:
        return 0;
    case zd::SingleInstance::Role::NotAnswering:
        // The running program keeps its window, its bridge and its port file.
        return 1;
    case zd::SingleInstance::Role::NoLock:
        // Unguarded, it could end a running program as a stale copy or share its store. Started
        // from the desktop, the seller sees why in a box as well.
        zd::showStartRefusal(instance.refusal());
        return 1;
    case zd::SingleInstance::Role::Primary:
        break;
    }

    return zd::ZadodeduvApp::run(&instance);
}
