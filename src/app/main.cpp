#include "app/MainWindow.h"
#include "core/store/ZadodeduvDB.h"

#include <QApplication>
#include <QTimer>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zadodeduv"));
    QApplication::setApplicationVersion(QStringLiteral(ZD_VERSION));

    zd::MainWindow window;
    window.show();
    // The store is opened once the window is up: its file and schema exist before any task runs.
    QTimer::singleShot(0, [] { zd::ZadodeduvDB::shared(); });
    return QApplication::exec();
}
