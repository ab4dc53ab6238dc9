#include "app/MainWindow.h"

#include "core/l10n/L10n.h"
#include "gui/FixedTexts.h"
#include "gui/shell/ContentView.h"

#include <QAction>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QMenuBar>
#include <QScreen>

namespace zd {

MainWindow::MainWindow(GuiEnvironment env, QWidget *parent) : QMainWindow(parent)
{
    setWindowTitle(FixedTexts::kProgramName);

    QMenu *menu = menuBar()->addMenu(QStringLiteral("Zadodeduv"));
    QAction *settings = menu->addAction(env.l10n.t(QStringLiteral("nav.settings")) + QStringLiteral("…"));
    settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    settings->setMenuRole(QAction::PreferencesRole);
    connect(settings, &QAction::triggered, this, &MainWindow::settingsRequested);
    QAction *quit = menu->addAction(QStringLiteral("Quit Zadodeduv"));
    quit->setShortcut(QKeySequence::Quit);
    quit->setMenuRole(QAction::QuitRole);
    connect(quit, &QAction::triggered, this, &QWidget::close);
    connect(&env.l10n, &L10n::langChanged, this, [settings, &l10n = env.l10n] {
        settings->setText(l10n.t(QStringLiteral("nav.settings")) + QStringLiteral("…"));
    });

    root_ = new ContentView(std::move(env));
    root_->setMinimumSize(900, 600);
    setCentralWidget(root_);
    // 1200 x 800 of content, centred on the screen.
    resize(1200, 800 + menuBar()->sizeHint().height());
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(0, 0), size());
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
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
