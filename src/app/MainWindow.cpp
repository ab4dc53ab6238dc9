#include "app/MainWindow.h"

namespace zd {

MainWindow::MainWindow(QWidget *parent) : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Zadodeduv"));
    resize(1200, 800);
    setMinimumSize(900, 600);
}

} // namespace zd
