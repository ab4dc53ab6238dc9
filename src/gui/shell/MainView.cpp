/*
 * Lays out a splitter with a tinted sidebar on the left and, on the right, the update banner above
 * whichever screen the sidebar selects. The list rows come from sidebarItems() in order, so a row
 * number and a SidebarItem's value are the same number; selection, showScreen and select() all
 * rely on that. Each selection tears down the old screen and builds a new one. Row texts and the
 * sign-out error line are refreshed by retranslate on every language change and after each
 * sign-out attempt.
 */
#include "gui/shell/MainView.h"

#include "core/account/AuthService.h"
#include "core/l10n/L10n.h"
#include "gui/FixedTexts.h"
#include "gui/catalog/BrowseCatalogView.h"
#include "gui/chat/ChatView.h"
#include "gui/pipeline/PipelineSettingsView.h"
#include "gui/updates/UpdateBanner.h"
#include "gui/widgets/Icons.h"
#include "gui/settings/SettingsView.h"
#include "gui/setup/SetupWizardView.h"
#include "gui/shell/PlaceholderScreen.h"
#include "gui/status/StatusView.h"
#include "gui/tasks/TasksView.h"
#include "gui/widgets/Style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

namespace zd {

namespace {

// Turns an empty string into no value, so an empty version prints as "?".
std::optional<QString> nonEmpty(const QString &text)
{
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

} // namespace

MainView::MainView(GuiEnvironment env, QWidget *parent) : QWidget(parent), env_(std::move(env))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *split = new QSplitter(Qt::Horizontal);
    split->setChildrenCollapsible(false);
    layout->addWidget(split);

    auto *sidebar = new QWidget;
    sidebar->setObjectName(QStringLiteral("sidebar"));
    sidebar->setMinimumWidth(160);
    sidebar->setAutoFillBackground(true);
    QPalette sidebarPalette = sidebar->palette();
    // A factor of 104 darkens the window colour by about 4 percent, setting the sidebar slightly
    // apart; autoFillBackground makes that palette paint.
    sidebarPalette.setColor(QPalette::Window, sidebarPalette.color(QPalette::Window).darker(104));
    sidebar->setPalette(sidebarPalette);
    auto *column = new QVBoxLayout(sidebar);
    column->setContentsMargins(8, 10, 8, 0);
    column->setSpacing(6);

    list_ = new QListWidget;
    list_->setFrameShape(QFrame::NoFrame);
    list_->setIconSize(QSize(18, 18));
    list_->setSpacing(1);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QColor selection = Style::color(Style::Color::Blue);
    // Alpha 46 of 255 gives a translucent blue for the selected row.
    selection.setAlpha(46);
    list_->setStyleSheet(
        QStringLiteral("QListWidget { background: transparent; outline: none; }"
                       "QListWidget::item { padding: 5px 6px; border-radius: 6px; color: palette(text); }"
                       "QListWidget::item:selected { background: ") +
        selection.name(QColor::HexArgb) + QStringLiteral("; }"));
    list_->setFont(Style::font(Style::Text::Body));
    for (const SidebarItemInfo &info : sidebarItems()) {
        // Rows start without text, which retranslate fills; UserRole keeps the item's raw identity
        // ("chat", ...).
        auto *row = new QListWidgetItem(
            Icons::symbol(QString::fromLatin1(info.symbol), Style::color(Style::Color::Blue)), QString(), list_);
        row->setData(Qt::UserRole, QString::fromLatin1(info.rawValue));
    }
    column->addWidget(list_, 1);

    logout_ = new QPushButton(
        Icons::symbol(QStringLiteral("rectangle.portrait.and.arrow.right"), Style::color(Style::Color::Red)),
        QString());
    logout_->setObjectName(QStringLiteral("logout"));
    logout_->setFlat(true);
    logout_->setCursor(Qt::PointingHandCursor);
    logout_->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 4px 6px; border: none; }"));
    Style::setTextColor(logout_, Style::color(Style::Color::Red));
    logout_->setFont(Style::font(Style::Text::Body));
    connect(logout_, &QPushButton::clicked, this, [this] {
        // A sign-out that could not delete the stored token says so, and the user stays in.
        logoutFailure_ = env_.auth.logout();
        // retranslate both shows or hides the error line and fills it in the current language.
        retranslate();
    });
    column->addWidget(logout_);

    logoutError_ = Style::label(QString(), Style::Text::Caption, Style::Color::Red);
    logoutError_->setObjectName(QStringLiteral("logoutError"));
    logoutError_->setWordWrap(true);
    logoutError_->setContentsMargins(6, 0, 6, 0);
    logoutError_->hide();
    column->addWidget(logoutError_);

    version_ = Style::label(versionFooter(), Style::Text::Caption2Mono, Style::Color::Tertiary);
    version_->setObjectName(QStringLiteral("version"));
    version_->setToolTip(FixedTexts::kVersionTooltip);
    version_->setContentsMargins(6, 0, 6, 8);
    column->addWidget(version_);
    split->addWidget(sidebar);

    auto *detail = new QWidget;
    detail_ = new QVBoxLayout(detail);
    detail_->setContentsMargins(0, 0, 0, 0);
    detail_->setSpacing(0);
    // The banner is added first, so every screen added later sits under it.
    addUpdateBanner(detail_);
    split->addWidget(detail);
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    split->setSizes({200, 1000});

    // Texts first; row 0 (Chat) is then selected before the row-change handler is connected, so
    // the first screen is built once, by the explicit showScreen call.
    retranslate();
    list_->setCurrentRow(0);
    showScreen(SidebarItem::Chat);
    connect(list_, &QListWidget::currentRowChanged, this, [this](int row) {
        // currentRowChanged sends -1 when no row is current; the bound check ignores that.
        if (row >= 0 && row < static_cast<int>(sidebarItems().size()))
            showScreen(sidebarItems()[static_cast<size_t>(row)].item);
    });
    // A row is always selected: a click that would clear the selection puts it back.
    connect(list_, &QListWidget::itemSelectionChanged, this, [this] {
        // selected_'s numeric value is its row, since the table is in enum order.
        if (list_->selectedItems().isEmpty())
            list_->item(static_cast<int>(selected_))->setSelected(true);
    });
    connect(&env_.l10n, &L10n::langChanged, this, &MainView::retranslate);
}

void MainView::addUpdateBanner(QVBoxLayout *detail)
{
    // Above every screen; it takes no space while no update is offered.
    detail->addWidget(new UpdateBanner(env_.updates, env_.l10n, detail->parentWidget()));
}

void MainView::retranslate()
{
    // Row i is sidebarItems()[i], as built in the constructor.
    for (int row = 0; row < list_->count(); ++row)
        list_->item(row)->setText(env_.l10n.t(QString::fromLatin1(sidebarItems()[static_cast<size_t>(row)].titleKey)));
    logout_->setText(env_.l10n.t(QStringLiteral("nav.logout")));
    // The line shows only after a failed sign-out; a later successful one hides it again.
    logoutError_->setVisible(logoutFailure_.has_value());
    if (logoutFailure_)
        logoutError_->setText(env_.l10n.t(QStringLiteral("nav.logout_failed")) + QLatin1Char('\n') + *logoutFailure_);
}

void MainView::select(SidebarItem item)
{
    // The item's value is its row; the row-change handler then builds the screen, and nothing is
    // rebuilt if that row is already current.
    list_->setCurrentRow(static_cast<int>(item));
}

void MainView::showScreen(SidebarItem item)
{
    selected_ = item;
    if (screen_) {
        detail_->removeWidget(screen_);
        // Removed from the layout now, deleted once control returns to the event loop.
        screen_->deleteLater();
    }
    screen_ = buildScreen(item);
    // Stretch 1 gives the screen all the height under the banner.
    detail_->addWidget(screen_, 1);
}

QWidget *MainView::buildScreen(SidebarItem item)
{
    // Each screen is built afresh with its default state. The chat needs the application's chat
    // controller and to-do list; an environment without them (screen tests that do not chat)
    // gets a page with the chat's title in its place.
    switch (item) {
    case SidebarItem::Status:
        return new StatusView(env_);
    case SidebarItem::Chat:
        if (env_.chat && env_.todos)
            return new ChatView(env_);
        break;
    case SidebarItem::Pipeline:
        return new PipelineSettingsView(env_);
    case SidebarItem::Tasks:
        return new TasksView(env_);
    case SidebarItem::Catalog:
        return new BrowseCatalogView(env_);
    case SidebarItem::Setup:
        return new SetupWizardView;
    case SidebarItem::Settings:
        return new SettingsView(env_);
    }
    // Reached only by Chat when the environment lacks the chat controller or to-do list.
    return new PlaceholderScreen(env_.l10n, QString::fromLatin1(sidebarInfo(item).titleKey));
}

QString MainView::versionFooter(const std::optional<QString> &version, const std::optional<QString> &build)
{
    // Example: version "1.2" with no build number passes "1.2" and "?" into the version line.
    return FixedTexts::fill(FixedTexts::kVersionLine, version.value_or(QStringLiteral("?")),
                            build.value_or(QStringLiteral("?")));
}

const QString &MainView::versionFooter()
{
#ifdef ZD_BUILD_NUMBER
    // A defined but empty build number stays an empty string; only the version goes through
    // nonEmpty.
    static const std::optional<QString> build = QStringLiteral(ZD_BUILD_NUMBER);
#else
    static const std::optional<QString> build;
#endif
    // Function statics: the line is built on the first call and the same reference returned after.
    static const QString footer = versionFooter(nonEmpty(QStringLiteral(ZD_VERSION)), build);
    return footer;
}

} // namespace zd
