#include "app/MainWindow.h"

#include "app/WindowPlacement.h"
#include "core/l10n/L10n.h"
#include "gui/FixedTexts.h"
#include "gui/shell/ContentView.h"

#include <QAction>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QMenuBar>
#include <QScreen>
#include <QStyle>

namespace zd {

MainWindow::MainWindow(GuiEnvironment env, QWidget *parent) : QMainWindow(parent)
{
    setWindowTitle(FixedTexts::kProgramName);

    QMenu *menu = menuBar()->addMenu(QStringLiteral("Zadodeduv"));
    QAction *settings = menu->addAction(env.l10n.t(QStringLiteral("nav.settings")) + QStringLiteral("…"));
    settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    settings->setMenuRole(QAction::PreferencesRole);
    connect(settings, &QAction::triggered, this, &MainWindow::settingsRequested);
    QAction *quit = menu->addAction(env.l10n.t(QStringLiteral("nav.quit")));
    quit->setShortcut(QKeySequence::Quit);
    quit->setMenuRole(QAction::QuitRole);
    connect(quit, &QAction::triggered, this, &QWidget::close);
    connect(&env.l10n, &L10n::langChanged, this, [settings, quit, &l10n = env.l10n] {
        settings->setText(l10n.t(QStringLiteral("nav.settings")) + QStringLiteral("…"));
        quit->setText(l10n.t(QStringLiteral("nav.quit")));
    });

    root_ = new ContentView(std::move(env));
    root_->setMinimumSize(900, 600);
    setCentralWidget(root_);
    // 1200 x 800 of content, centred on the screen, as much of it as the screen's available
    // area holds with the window's frame (never less than the smallest size).
    const QSize wanted(1200, 800 + menuBar()->sizeHint().height());
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen) {
        resize(wanted);
        return;
    }
    // The window manager's frame is known only once the window is shown: a title bar's height
    // stands for it.
    const QMargins frame(0, style()->pixelMetric(QStyle::PM_TitleBarHeight), 0, 0);
    const QRect place = firstWindowGeometry(wanted, minimumSizeHint(), screen->availableGeometry(), frame);
    resize(place.size());
    move(place.topLeft() - QPoint(frame.left(), frame.top()));
}

void MainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (!shown_) {
        shown_ = true;
        emit firstShown();
    }
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    emit closing();
    QMainWindow::closeEvent(event);
}

} // namespace zd
