/*
 * Builds the catalogue screen, which has a filter bar and a search-and-sort bar above a stack of
 * content pages, and keeps them in step with the catalogue service and the main-category store.
 * Edits in the controls write into the service, and the server-side filters also call load(). The
 * service's change signals then drive renderFilters(), which copies service values back into the
 * controls under signal blockers so nothing loops, and render(), which picks the page through
 * contentFor() and rebuilds the grid. Cards are kept in cards_ by product id and reused across
 * renders. updateCardsInView() tells each shown card whether it meets the viewport, so thumbnails
 * are asked for only for cards on screen.
 */
#include "gui/catalog/BrowseCatalogView.h"

#include "core/account/AuthService.h"
#include "core/catalog/AEMainCategoryStore.h"
#include "core/catalog/CatalogService.h"
#include "core/l10n/L10n.h"
#include "gui/catalog/CatalogProductCard.h"
#include "gui/FixedTexts.h"
#include "gui/widgets/AdaptiveGridLayout.h"
#include "gui/widgets/Buttons.h"
#include "gui/widgets/CloudAccountNote.h"
#include "gui/widgets/ElidingComboBox.h"
#include "gui/widgets/Icons.h"
#include "gui/widgets/Spinner.h"
#include "gui/widgets/Style.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace zd {

namespace {

constexpr int kPadding = 16; // the default padding around bars and the grid

// The minimum-margin stepper: steps only, no typing, so every value it holds is one it can
// step to (and each step is one load).
class MarginStepper : public QSpinBox {
public:
    // The 0 to 95 range matches the clamp that renderFilters applies to the service's margin
    // before showing it, so any stored margin has a place on the stepper.
    MarginStepper()
    {
        setRange(0, 95);
        setSingleStep(5);
        setSuffix(QStringLiteral("%"));
        lineEdit()->setReadOnly(true);
        setContextMenuPolicy(Qt::NoContextMenu);
    }
};

// Returns an unparented, centred label showing the named icon tinted in the style colour at size
// by size pixels; the layout it is added to takes it over.
QLabel *symbol(const QString &name, Style::Color color, int size)
{
    auto *label = new QLabel;
    label->setPixmap(Icons::symbol(name, Style::color(color)).pixmap(QSize(size, size)));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// Centred and word-wrapped, so a long text in either language wraps instead of widening the page;
// with no color the label keeps what Style::label gives it.
QLabel *caption(const QString &text, Style::Text style, std::optional<Style::Color> color = std::nullopt)
{
    QLabel *label = Style::label(text, style, color);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}

// The filter bar's layout: its two groups in one row when they fit at their smallest size,
// else one above the other, so that no item covers another and no label is cut, in either
// language and down to the window's smallest width.
class FilterRows : public QBoxLayout {
public:
    // Both groups get stretch 1, so in one row they share the spare width; the direction is chosen
    // later, in setGeometry, from the width given.
    FilterRows(QHBoxLayout *first, QHBoxLayout *second) : QBoxLayout(LeftToRight), first_(first), second_(second)
    {
        setContentsMargins(kPadding, 10, kPadding, 10);
        setSpacing(10);
        addLayout(first_, 1);
        addLayout(second_, 1);
    }

    // Reporting a height for each width lets the parent give the bar the two-row height whenever
    // the width forces the stacked arrangement.
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        const QMargins margins = contentsMargins();
        const int first = first_->sizeHint().height();
        const int second = second_->sizeHint().height();
        // Example: groups 40 and 30 pixels high with spacing 10 need 40 in one row and 40 + 10 +
        // 30 = 80 in two, plus the 10 top and 10 bottom margins.
        const int rows = oneRow(width) ? std::max(first, second) : first + spacing() + second;
        return rows + margins.top() + margins.bottom();
    }
    QSize sizeHint() const override
    {
        const QMargins margins = contentsMargins();
        const int width = first_->sizeHint().width() + spacing() + second_->sizeHint().width();
        // The height is taken at an unbounded width, which always fits one row, so the hint is the
        // one-row height.
        return {width + margins.left() + margins.right(), heightForWidth(QWIDGETSIZE_MAX)};
    }
    QSize minimumSize() const override
    {
        const QMargins margins = contentsMargins();
        // The narrowest the bar may get is the wider group alone, stacked. Its height is taken at
        // width zero, which never fits one row, so it is the two-row height.
        const int width = std::max(first_->minimumSize().width(), second_->minimumSize().width());
        return {width + margins.left() + margins.right(), heightForWidth(0)};
    }
    void setGeometry(const QRect &rect) override
    {
        // The direction is decided from the width actually given, before the base class places the
        // items, so the same test drives both the reported height and the arrangement used.
        const Direction direction = oneRow(rect.width()) ? LeftToRight : TopToBottom;
        if (direction != this->direction())
            setDirection(direction);
        QBoxLayout::setGeometry(rect);
    }

private:
    // Uses the groups' minimum widths, not their hints, so one row holds as long as both fit at
    // their smallest. Example: margins 16 + 16, groups of 300 and 250 and spacing 10 need a width
    // of at least 592.
    bool oneRow(int width) const
    {
        const QMargins margins = contentsMargins();
        return margins.left() + first_->minimumSize().width() + spacing() + second_->minimumSize().width() +
                   margins.right() <=
               width;
    }

    QHBoxLayout *first_;
    QHBoxLayout *second_;
};

// A field never narrower than its placeholder, which tells what it takes, at the font it is
// drawn with, and no wider than `widest` unless the placeholder needs more. The placeholder's
// room is reckoned as the field draws it: the style's contents rectangle, less the text
// margins and the two pixels QLineEdit keeps on each side.
class PlaceholderField : public QLineEdit {
public:
    // followFont runs here so the maximum width is set from the placeholder from the start, before
    // any font or style change.
    PlaceholderField(const QString &placeholder, int widest) : widest_(widest)
    {
        setPlaceholderText(placeholder);
        followFont();
    }

    QSize minimumSizeHint() const override
    {
        QSize least = QLineEdit::minimumSizeHint();
        // Raises the base minimum to the placeholder's full width, so layouts never squeeze the
        // field below it.
        least.setWidth(std::max(least.width(), placeholderWidth()));
        return least;
    }

protected:
    void changeEvent(QEvent *event) override
    {
        QLineEdit::changeEvent(event);
        // A new font or style changes both the text's advance and the frame, so the maximum width
        // is worked out again.
        if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
            followFont();
    }

private:
    int placeholderWidth() const
    {
        // A wide probe rectangle makes the frame the difference between the probe and the contents
        // rectangle, whatever the style adds; the height is kept at least 1 so the rectangle is
        // not empty before the first layout.
        constexpr int kProbe = 1000;
        QStyleOptionFrame option;
        initStyleOption(&option);
        option.rect = QRect(0, 0, kProbe, std::max(height(), 1));
        const int frame = kProbe - style()->subElementRect(QStyle::SE_LineEditContents, &option, this).width();
        const QMargins margins = textMargins();
        // Rounded up, so a fractional advance never leaves the last glyph a pixel short.
        const int text = int(std::ceil(QFontMetricsF(font()).horizontalAdvance(placeholderText())));
        // Example: a frame of 8, no text margins and a text of 150.3 rounded up to 151 give 8 + 0
        // + 4 + 151 = 163 pixels.
        return frame + margins.left() + margins.right() + 2 * 2 + text;
    }

    void followFont()
    {
        // Example: widest 220 and a placeholder that needs 240 give a maximum of 240, so the
        // placeholder is never cut.
        setMaximumWidth(std::max(widest_, placeholderWidth()));
        // Tells the enclosing layout that the hints changed, so the new minimum and maximum take
        // effect.
        updateGeometry();
    }

    int widest_;
};

// Returns an opaque bar widget and hands back its horizontal layout through row for the caller to
// fill; top and bottom set its vertical padding.
QWidget *bar(QHBoxLayout *&row, int top, int bottom)
{
    auto *widget = new QWidget;
    widget->setAutoFillBackground(true);
    widget->setBackgroundRole(QPalette::Window);
    row = new QHBoxLayout(widget);
    row->setContentsMargins(kPadding, top, kPadding, bottom);
    row->setSpacing(10);
    return widget;
}

// Looks up the platform's raw value in the card's platform table for its display name, and falls
// back to the raw value when the table has no entry.
QString platformName(CatalogPlatform platform)
{
    for (const CatalogProductCard::Platform &p : CatalogProductCard::platforms()) {
        if (rawValue(platform) == QLatin1String(p.raw))
            return p.name;
    }
    return rawValue(platform);
}

// Display text for each sort; the empty string after the switch is reached only by a value outside
// the enum.
QString sortName(CatalogSort sort)
{
    switch (sort) {
    case CatalogSort::marginDesc:
        return FixedTexts::kMarginDesc;
    case CatalogSort::ordersDesc:
        return FixedTexts::kOrdersDesc;
    case CatalogSort::priceAsc:
        return FixedTexts::kPriceAsc;
    case CatalogSort::priceDesc:
        return FixedTexts::kPriceDesc;
    }
    return QString();
}

} // namespace

// The checks run in order, so an error or a load in progress wins only while there are no
// products; with products loaded, a failed or running reload keeps the grid. Example: an error
// with 10 products loaded, none matching the search, gives NoMatches.
BrowseCatalogView::Content BrowseCatalogView::contentFor(bool hasError, bool isLoading, bool noProducts,
                                                         bool noVisibleProducts)
{
    if (hasError && noProducts)
        return Content::Error;
    if (isLoading && noProducts)
        return Content::Loading;
    if (noProducts)
        return Content::Empty;
    if (noVisibleProducts)
        return Content::NoMatches;
    return Content::Grid;
}

BrowseCatalogView::BrowseCatalogView(GuiEnvironment env, QWidget *parent) : QWidget(parent), env_(std::move(env))
{
    setObjectName(QStringLiteral("catalog"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    filterBar_ = buildFilterBar();
    column->addWidget(filterBar_);
    searchSortBar_ = buildSearchSortBar();
    column->addWidget(searchSortBar_);
    auto *divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    column->addWidget(divider);

    // Pages are added in the order of the Content enum, because render picks the page by casting
    // content_ to an index; the account note comes last to match NeedsAccount.
    pages_ = new QStackedWidget;
    pages_->addWidget(buildErrorPage());
    pages_->addWidget(buildLoadingPage());
    pages_->addWidget(buildEmptyPage());
    pages_->addWidget(buildNoMatchesPage());
    pages_->addWidget(buildGridPage());
    pages_->addWidget(new CloudAccountNote(env_.l10n, CloudAccountNote::Look::Page));
    column->addWidget(pages_, 1);

    // Ctrl+R reloads through load, like the refresh button, so the guest check applies to it as
    // well.
    auto *reload = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_R), this);
    connect(reload, &QShortcut::activated, this, &BrowseCatalogView::load);

    CatalogService &catalog = env_.catalog;
    // These signals change what is listed or counted, so each one re-renders the content.
    for (auto signal :
         {&CatalogService::productsChanged, &CatalogService::isLoadingChanged, &CatalogService::errorMessageChanged,
          &CatalogService::searchTextChanged, &CatalogService::sortChanged})
        connect(&catalog, signal, this, &BrowseCatalogView::render);
    // These signals change filter values, so the controls are brought back in line with the
    // service; search text and sort appear in both loops because they affect both the controls and
    // the visible list.
    for (auto signal :
         {&CatalogService::platformChanged, &CatalogService::categoryChanged, &CatalogService::minMarginChanged,
          &CatalogService::searchTextChanged, &CatalogService::sortChanged})
        connect(&catalog, signal, this, &BrowseCatalogView::renderFilters);
    // A platform change also re-renders, because the empty note depends on whether AliExpress is
    // chosen.
    connect(&catalog, &CatalogService::platformChanged, this, &BrowseCatalogView::render);
    // Both a new list and a new selection rebuild the picker's items and reselect the stored id.
    connect(&env_.mainCategories, &AEMainCategoryStore::categoriesChanged, this,
            &BrowseCatalogView::refillMainCategories);
    connect(&env_.mainCategories, &AEMainCategoryStore::selectedIdChanged, this,
            &BrowseCatalogView::refillMainCategories);
    // The empty view names the chosen category, whose name may arrive with the list.
    connect(&env_.mainCategories, &AEMainCategoryStore::selectedIdChanged, this, &BrowseCatalogView::render);
    connect(&env_.mainCategories, &AEMainCategoryStore::categoriesChanged, this, &BrowseCatalogView::render);
    connect(&env_.l10n, &L10n::langChanged, this, &BrowseCatalogView::retranslate);
    // Signing in or out switches between the account page and the catalogue.
    connect(&env_.auth, &AuthService::userChanged, this, &BrowseCatalogView::render);

    // Fills the labels and the category list, then the controls and the content, from the current
    // service state, so the screen is right before any signal arrives.
    retranslate();
    renderFilters();
    render();
}

QWidget *BrowseCatalogView::buildFilterBar()
{
    // The pickers and the category field are as wide as the screen has room for, up to their
    // width (140, 220, 220); below it they give way before anything else does, the category
    // field down to the width of its placeholder.
    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    row->addWidget(Style::label(FixedTexts::kPlatform, Style::Text::Subheadline, Style::Color::Secondary));

    platform_ = new QComboBox;
    platform_->setObjectName(QStringLiteral("platform"));
    // Capped at 140 pixels; below that the row may shrink it.
    platform_->setMaximumWidth(140);
    for (CatalogPlatform platform : allCatalogPlatforms())
        platform_->addItem(platformName(platform), rawValue(platform));
    // Picking a platform stores it and loads at once; an item whose data parses to no platform is
    // ignored. renderFilters sets the index under a blocker, so its changes never reach this
    // handler.
    connect(platform_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (std::optional<CatalogPlatform> platform = catalogPlatformFromRaw(platform_->itemData(index).toString())) {
            env_.catalog.setPlatform(*platform);
            load();
        }
    });
    row->addWidget(platform_);

    mainCategoryLabel_ = Style::label(QString(), Style::Text::Subheadline, Style::Color::Secondary);
    row->addWidget(mainCategoryLabel_);
    mainCategory_ = new ElidingComboBox;
    mainCategory_->setObjectName(QStringLiteral("mainCategory"));
    // Long category names are elided in the closed picker, whole in its tool tip and its list.
    mainCategory_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // The minimum holds twelve characters, so together with the 220-pixel cap the picker moves
    // between these two widths.
    mainCategory_->setMinimumContentsLength(12);
    mainCategory_->setMaximumWidth(220);
    // Refills block this signal: only the seller's pick stores a choice and loads.
    connect(mainCategory_, &QComboBox::currentIndexChanged, this, [this](int index) {
        // Index -1 comes from clearing the picker and holds no choice to store.
        if (index < 0)
            return;
        env_.mainCategories.setSelectedId(mainCategory_->itemData(index).toString());
        load();
    });
    row->addWidget(mainCategory_, 1);
    row->addStretch(0);

    auto *second = new QHBoxLayout;
    second->setSpacing(10);
    // At most 220 pixels wide unless the placeholder needs more.
    category_ = new PlaceholderField(FixedTexts::kCategoryPlaceholder, 220);
    category_->setObjectName(QStringLiteral("category"));
    // Typing only stores the category; it reaches the server on Return or refresh, not on each
    // key. textEdited, unlike textChanged, does not fire for the setText in renderFilters, so
    // syncing never writes back.
    connect(category_, &QLineEdit::textEdited, this, [this](const QString &text) { env_.catalog.setCategory(text); });
    connect(category_, &QLineEdit::returnPressed, this, &BrowseCatalogView::load);
    second->addWidget(category_, 1);

    auto *marginGroup = new QHBoxLayout;
    marginGroup->setSpacing(4);
    marginGroup->addWidget(Style::label(FixedTexts::kMinMargin, Style::Text::Subheadline, Style::Color::Secondary));
    margin_ = new MarginStepper;
    margin_->setObjectName(QStringLiteral("minMargin"));
    // Each step stores the margin and loads, so every step is one request.
    connect(margin_, &QSpinBox::valueChanged, this, [this](int value) {
        env_.catalog.setMinMargin(value);
        load();
    });
    marginGroup->addWidget(margin_);
    second->addLayout(marginGroup);
    // Takes what the stretching items above leave once they are at their widest.
    second->addStretch(0);

    refresh_ = Buttons::bordered(FixedTexts::kRefresh, Buttons::Size::Regular,
                                 Icons::symbol(QStringLiteral("arrow.clockwise"), Style::color(Style::Color::Blue)));
    refresh_->setObjectName(QStringLiteral("refresh"));
    // The tool tip shows the reload shortcut in the platform's own notation.
    refresh_->setToolTip(QKeySequence(Qt::CTRL | Qt::Key_R).toString(QKeySequence::NativeText));
    connect(refresh_, &QPushButton::clicked, this, &BrowseCatalogView::load);
    second->addWidget(refresh_);
    auto *widget = new QWidget;
    widget->setAutoFillBackground(true);
    widget->setBackgroundRole(QPalette::Window);
    // FilterRows takes both groups and decides for each width whether they share one row.
    widget->setLayout(new FilterRows(row, second));
    return widget;
}

QWidget *BrowseCatalogView::buildSearchSortBar()
{
    QHBoxLayout *row = nullptr;
    // No top padding keeps this bar close under the filter bar, with 8 pixels below it above the
    // divider.
    QWidget *widget = bar(row, 0, 8);
    row->addWidget(symbol(QStringLiteral("magnifyingglass"), Style::Color::Secondary, 14));
    search_ = new PlaceholderField(FixedTexts::kSearchPlaceholder, 320);
    search_->setObjectName(QStringLiteral("search"));
    search_->setClearButtonEnabled(true);
    // Search is local: each change only stores the text, with no load, and the service's
    // searchTextChanged re-renders the grid. renderFilters blocks this field's signals when it
    // copies the text in, since textChanged also fires for setText.
    connect(search_, &QLineEdit::textChanged, this, [this](const QString &text) { env_.catalog.setSearchText(text); });
    row->addWidget(search_, 1);
    row->addStretch(1);
    row->addWidget(Style::label(FixedTexts::kSort, Style::Text::Subheadline, Style::Color::Secondary));
    sort_ = new QComboBox;
    sort_->setObjectName(QStringLiteral("sort"));
    sort_->setFixedWidth(140);
    for (CatalogSort sort : allCatalogSorts())
        sort_->addItem(sortName(sort), rawValue(sort));
    // Sorting is local too, so no load follows.
    connect(sort_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (std::optional<CatalogSort> sort = catalogSortFromRaw(sort_->itemData(index).toString()))
            env_.catalog.setSort(*sort);
    });
    row->addWidget(sort_);
    counter_ = Style::label(QString(), Style::Text::CaptionMono, Style::Color::Secondary);
    counter_->setObjectName(QStringLiteral("counter"));
    counter_->setToolTip(FixedTexts::kCounterTooltip);
    row->addWidget(counter_);
    return widget;
}

QWidget *BrowseCatalogView::buildErrorPage()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("errorView"));
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    column->setSpacing(12);
    column->addStretch(1);
    column->addWidget(symbol(QStringLiteral("exclamationmark.triangle"), Style::Color::Red, 40));
    column->addWidget(caption(FixedTexts::kLoadFailed, Style::Text::Headline));
    // Filled by render from the service's message and selectable with the mouse so it can be
    // copied.
    errorText_ = caption(QString(), Style::Text::Subheadline, Style::Color::Secondary);
    errorText_->setObjectName(QStringLiteral("errorText"));
    errorText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(errorText_);
    QPushButton *retry = Buttons::prominent(FixedTexts::kCatalogRetry);
    retry->setObjectName(QStringLiteral("retry"));
    connect(retry, &QPushButton::clicked, this, &BrowseCatalogView::load);
    column->addWidget(retry, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return page;
}

QWidget *BrowseCatalogView::buildLoadingPage()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("loadingView"));
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    // The spinner sits at the top, centred across, with the stretch below pushing it up.
    column->addWidget(new Spinner(20), 0, Qt::AlignHCenter);
    column->addStretch(1);
    return page;
}

QWidget *BrowseCatalogView::buildEmptyPage()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("emptyView"));
    auto *column = new QVBoxLayout(page);
    column->setSpacing(12);
    column->addStretch(1);
    column->addWidget(symbol(QStringLiteral("tray"), Style::Color::Tertiary, 48));
    column->addWidget(caption(FixedTexts::kEmptyTitle, Style::Text::Headline));
    emptyNote_ = caption(QString(), Style::Text::Subheadline, Style::Color::Secondary);
    emptyNote_->setObjectName(QStringLiteral("emptyNote"));
    // Centred in its row by the stretches beside it, up to its widest (the label centres its
    // lines), and the height its lines need at the width it gets. (Centring a word-wrapped label
    // by alignment gives it a guessed width whose lines the row then cuts.)
    auto *noteRow = new QHBoxLayout;
    noteRow->addStretch(1);
    // Stretch 100 against 1 and 1 gives the note nearly all the width, until the maximum width
    // that render sets stops it.
    noteRow->addWidget(emptyNote_, 100);
    noteRow->addStretch(1);
    column->addLayout(noteRow);
    column->addStretch(1);
    return page;
}

QWidget *BrowseCatalogView::buildNoMatchesPage()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("noMatchesView"));
    auto *column = new QVBoxLayout(page);
    column->setSpacing(8);
    column->addStretch(1);
    column->addWidget(symbol(QStringLiteral("text.magnifyingglass"), Style::Color::Tertiary, 36));
    column->addWidget(caption(FixedTexts::kNoMatches, Style::Text::Headline));
    column->addWidget(caption(FixedTexts::kNoMatchesNote, Style::Text::Subheadline, Style::Color::Secondary));
    QPushButton *clear = Buttons::bordered(FixedTexts::kClearSearch);
    clear->setObjectName(QStringLiteral("clearSearch"));
    // Clearing the text through the service fires searchTextChanged, which re-renders the grid
    // and, through renderFilters, empties the field.
    connect(clear, &QPushButton::clicked, this, [this] { env_.catalog.setSearchText(QString()); });
    column->addWidget(clear, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return page;
}

QWidget *BrowseCatalogView::buildGridPage()
{
    scroll_ = new QScrollArea;
    scroll_->setObjectName(QStringLiteral("grid"));
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    // An always-shown scroll bar keeps the viewport the same width whether or not the cards
    // overflow.
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    gridHost_ = new QWidget;
    grid_ = new AdaptiveGridLayout(280, 14, gridHost_);
    grid_->setMaxColumnWidth(360);
    grid_->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    scroll_->setWidget(gridHost_);
    // Viewport resizes and layout requests are watched to work out again which cards are in view.
    scroll_->viewport()->installEventFilter(this);
    // Scrolling changes which cards meet the viewport.
    connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, &BrowseCatalogView::updateCardsInView);
    return scroll_;
}

void BrowseCatalogView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Only a show the application causes loads; a spontaneous one from the window system, such as
    // restoring a minimised window, does not.
    if (!event->spontaneous())
        load();
    // The main-category list is asked for on each show while AliExpress is chosen and the user has
    // an account.
    if (env_.catalog.platform() == CatalogPlatform::aliexpress && !isGuest())
        env_.mainCategories.loadCategories(false);
    // Deferred to the event loop, so the grid has been laid out and card positions are final
    // before visibility is worked out.
    QTimer::singleShot(0, this, &BrowseCatalogView::updateCardsInView);
}

bool BrowseCatalogView::eventFilter(QObject *watched, QEvent *event)
{
    // Deferred for the same reason as in showEvent; each such event queues one call.
    if (watched == scroll_->viewport() && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest))
        QTimer::singleShot(0, this, &BrowseCatalogView::updateCardsInView);
    return QWidget::eventFilter(watched, event);
}

bool BrowseCatalogView::isGuest() const
{
    return isLocalGuest(env_.auth);
}

// Every catalogue load from this screen passes here (shortcut, buttons, pickers, stepper,
// showing), so the guest never reaches the service.
void BrowseCatalogView::load()
{
    if (!isGuest())
        env_.catalog.load();
}

void BrowseCatalogView::renderFilters()
{
    const CatalogService &catalog = env_.catalog;
    {
        // Each control is set under a blocker, so writing the service's value back does not fire
        // the handler that would store it and load again.
        const QSignalBlocker block(platform_);
        // findData gives -1 for a value with no item, which leaves the picker with no selection.
        platform_->setCurrentIndex(platform_->findData(rawValue(catalog.platform())));
    }
    const bool aliexpress = catalog.platform() == CatalogPlatform::aliexpress;
    // Taken before the visibility change, to tell when the picker has just come into view.
    const bool wasShown = mainCategory_->isVisibleTo(this);
    mainCategoryLabel_->setVisible(aliexpress);
    mainCategory_->setVisible(aliexpress);
    // The list is asked for whenever the picker comes into view, until it has loaded.
    if (aliexpress && !wasShown && isVisible() && !isGuest())
        env_.mainCategories.loadCategories(false);

    // Compared first, so setText, which replaces the field's contents and moves its cursor, runs
    // only when the texts differ, for instance not right after the user's own edit was stored.
    if (category_->text() != catalog.category())
        category_->setText(catalog.category());
    {
        const QSignalBlocker block(margin_);
        // The service holds the margin as a double; it is clamped to the stepper's 0–95 range and
        // truncated, so 37.8 shows as 37 and 120 as 95.
        margin_->setValue(static_cast<int>(std::trunc(std::clamp(catalog.minMargin(), 0.0, 95.0))));
    }
    if (search_->text() != catalog.searchText()) {
        const QSignalBlocker block(search_);
        search_->setText(catalog.searchText());
    }
    {
        const QSignalBlocker block(sort_);
        sort_->setCurrentIndex(sort_->findData(rawValue(catalog.sort())));
    }
}

void BrowseCatalogView::refillMainCategories()
{
    const AEMainCategoryStore &store = env_.mainCategories;
    // Blocked for the whole rebuild, because clearing and re-adding items would otherwise report
    // index changes that store a choice and load.
    const QSignalBlocker block(mainCategory_);
    mainCategory_->clear();
    // The translated all-categories item comes first, then each category labelled in the current
    // language.
    mainCategory_->addItem(env_.l10n.t(QStringLiteral("catalog.main_category_all")), QString());
    for (const AEMainCategory &category : store.categories())
        mainCategory_->addItem(category.label(env_.l10n.lang()), category.catId);
    // Reselects the stored id; when no item carries it, findData gives -1 and nothing is selected.
    mainCategory_->setCurrentIndex(mainCategory_->findData(store.selectedId()));
}

void BrowseCatalogView::retranslate()
{
    // Category labels depend on the language, so the picker is refilled below and render refreshes
    // the translated empty note.
    mainCategoryLabel_->setText(env_.l10n.t(QStringLiteral("catalog.main_category")));
    mainCategory_->setToolTip(env_.l10n.t(QStringLiteral("catalog.main_category_tooltip")));
    refillMainCategories();
    render();
}

void BrowseCatalogView::render()
{
    const CatalogService &catalog = env_.catalog;
    // The counter shows visible products out of loaded ones, such as 12 of 40 when a search leaves
    // 12.
    const QList<RefProduct> visible = catalog.visibleProducts();
    counter_->setText(FixedTexts::fill(FixedTexts::kCounter, QString::number(visible.size()),
                                       QString::number(catalog.products().size())));

    const bool guest = isGuest();
    // The guest always gets the account page, whatever the service holds.
    content_ = guest ? Content::NeedsAccount
                     : contentFor(catalog.errorMessage().has_value(), catalog.isLoading(), catalog.products().isEmpty(),
                                  visible.isEmpty());
    filterBar_->setEnabled(!guest);
    searchSortBar_->setEnabled(!guest);
    // Cleared when there is no error, so the error page never shows an old message.
    errorText_->setText(catalog.errorMessage().value_or(QString()));
    const AEMainCategoryStore &store = env_.mainCategories;
    // With an AliExpress main category chosen, the empty note names it and is capped at 460
    // pixels; otherwise the generic note may take any width.
    if (catalog.platform() == CatalogPlatform::aliexpress && !store.selectedId().isEmpty()) {
        emptyNote_->setText(env_.l10n.t(QStringLiteral("catalog.empty_main_category")).arg(store.selectedName()));
        emptyNote_->setMaximumWidth(460);
    } else {
        emptyNote_->setText(FixedTexts::kEmptyNote);
        emptyNote_->setMaximumWidth(QWIDGETSIZE_MAX);
    }
    // Only the grid page gets cards; any other page empties the grid, which hides the cards but
    // keeps those of loaded products.
    renderGrid(content_ == Content::Grid ? visible : QList<RefProduct>());
    // The page index equals the Content value, given the order in which the constructor added the
    // pages.
    pages_->setCurrentIndex(static_cast<int>(content_));
}

void BrowseCatalogView::renderGrid(const QList<RefProduct> &visible)
{
    // Removes every layout item; deleting a widget item leaves its card alive, since the cards are
    // held in cards_.
    while (QLayoutItem *item = grid_->takeAt(0))
        delete item;
    // Ids of every loaded product, which decide which cards off the grid are kept.
    QSet<qint64> loaded;
    for (const RefProduct &product : env_.catalog.products())
        loaded.insert(product.id);

    shown_.clear();
    QSet<qint64> placed;
    for (const RefProduct &product : visible) {
        if (placed.contains(product.id))
            continue; // one card per product
        placed.insert(product.id);
        // Cards are reused by product id, so a card and its thumbnail state survive re-sorting and
        // searching.
        CatalogProductCard *card = cards_.value(product.id);
        if (!card) {
            const qint64 id = product.id;
            CatalogService *catalog = &env_.catalog;
            // The claim and release actions capture the service and the id, not the card, and call
            // the service for this product.
            card = new CatalogProductCard(
                product, env_.thumbnails, [catalog, id] { return catalog->claim(id); },
                [catalog, id] { return catalog->release(id); }, gridHost_);
            cards_.insert(id, card);
        } else {
            // setProduct re-renders only when the product data has changed.
            card->setProduct(product);
        }
        grid_->addWidget(card);
        // Shown again here, since a card hidden while filtered out would otherwise stay hidden
        // when re-added.
        card->show();
        shown_.append(card);
    }
    // Cards of products filtered out wait hidden; those of products no longer loaded go.
    for (auto it = cards_.begin(); it != cards_.end();) {
        if (placed.contains(it.key())) {
            ++it;
            continue;
        }
        // Taken out of view before hiding, so its thumbnail request is withdrawn.
        it.value()->setInView(false);
        it.value()->hide();
        if (!loaded.contains(it.key())) {
            // Deleted through the event loop and dropped from cards_; erase returns the next
            // iterator.
            it.value()->deleteLater();
            it = cards_.erase(it);
        } else {
            ++it;
        }
    }
    // Makes the grid work out its geometry again for the new set of items.
    grid_->invalidate();
    // Visibility is worked out once the new layout has run.
    QTimer::singleShot(0, this, &BrowseCatalogView::updateCardsInView);
}

QList<CatalogProductCard *> BrowseCatalogView::shownCards() const
{
    return shown_;
}

void BrowseCatalogView::updateCardsInView()
{
    // No card counts as in view while another page shows or the screen is hidden, so thumbnails
    // are asked for only for what can be seen.
    const bool gridShown = content_ == Content::Grid && isVisible();
    const QRect viewport = scroll_->viewport()->rect();
    for (CatalogProductCard *card : std::as_const(shown_)) {
        // The card's rectangle in viewport coordinates: a card 300 pixels down a grid scrolled by
        // 200 sits at y 100.
        const QRect place(card->mapTo(scroll_->viewport(), QPoint(0, 0)), card->size());
        // isVisibleTo leaves out cards hidden inside the grid host.
        card->setInView(gridShown && card->isVisibleTo(gridHost_) && viewport.intersects(place));
    }
}

} // namespace zd
