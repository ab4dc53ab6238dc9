/*
 * Builds the pipeline-settings screen: a list of tab titles beside a scrolling column that holds
 * one page per tab, of which only the selected one is visible. The screen is backed by a
 * PipelineSettingsModel it owns. A local guest sees a cloud-account note instead and never starts
 * a load; anyone else starts it on the first show. Edits flow from widgets to the model's setters,
 * and the model's signals drive render methods that write values back. Those methods use signal
 * blockers, text comparisons or user-only signals so that a write never loops back into another
 * edit. Each saving page ends in a SaveRow that shows the model's shared save status.
 */
#include "gui/pipeline/PipelineSettingsView.h"

#include "core/account/AuthService.h"
#include "core/account/RorivuOAuthService.h"
#include "gui/FixedTexts.h"
#include "gui/GuiEnvironment.h"
#include "gui/pipeline/CategoryGroups.h"
#include "gui/widgets/CloudAccountNote.h"
#include "gui/widgets/Controls.h"
#include "gui/widgets/Icons.h"
#include "gui/widgets/PageWheel.h"
#include "gui/widgets/StackColumn.h"
#include "gui/widgets/Style.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>

namespace zd {

namespace {

using PriceField = PipelineSettingsModel::PriceField;
using Platform = PipelineSettingsModel::Platform;

// A text from the cloud on a control that reads '&' as a shortcut marker.
QString literalMnemonic(const QString &text)
{
    // Doubling each '&' keeps a cloud text such as "Home & Garden" from turning its next letter
    // into a shortcut and hiding the ampersand.
    QString out = text;
    return out.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// A label that shows its text as it is, never as markup.
QLabel *plainLabel(const QString &text, Style::Text style, std::optional<Style::Color> color = std::nullopt)
{
    QLabel *label = Style::label(text, style, color);
    // Texts here come from the cloud or from fixed tables, and plain format keeps a '<' in them
    // from being read as markup.
    label->setTextFormat(Qt::PlainText);
    return label;
}

// A layout filling `widget` edge to edge, its items `spacing` apart.
template <typename Layout> Layout *flat(QWidget *widget, int spacing)
{
    auto *layout = new Layout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

QLineEdit *numberField(const QString &placeholder)
{
    auto *edit = new QLineEdit;
    edit->setPlaceholderText(placeholder);
    // A fixed narrow width fits the short numbers of the pricing tab. The field accepts any text,
    // which savePricing parses only when saving.
    edit->setFixedWidth(80);
    return edit;
}

QFont bold(QFont font)
{
    font.setBold(true);
    return font;
}

// The row under a tab's controls: "保存", the passing "已保存" mark and the error text. Every
// row shows the model's one `saved` and `error`, whichever save set them.
class SaveRow : public QWidget {
public:
    SaveRow(PipelineSettingsModel &model, std::function<void()> save, QWidget *parent = nullptr)
        : QWidget(parent), model_(model)
    {
        setObjectName(QStringLiteral("saveRow"));
        auto *row = flat<QHBoxLayout>(this, 8);

        QPushButton *button = Controls::accentButton(FixedTexts::kPipelineSave);
        button->setObjectName(QStringLiteral("save"));
        // The save callback is moved into the click handler. The row never calls a model save
        // itself, so the same class serves every tab.
        connect(button, &QPushButton::clicked, this, [save = std::move(save)] { save(); });
        row->addWidget(button, 0, Qt::AlignVCenter);

        mark_ = new QWidget;
        mark_->setObjectName(QStringLiteral("savedMark"));
        auto *markRow = flat<QHBoxLayout>(mark_, 4);
        const QColor green = Style::color(Style::Color::Green);
        auto *check = new QLabel;
        check->setPixmap(Icons::symbol(QStringLiteral("checkmark"), green).pixmap(14, 14));
        markRow->addWidget(check);
        markRow->addWidget(Style::label(FixedTexts::kPipelineSaved, Style::Text::Body, Style::Color::Green));
        row->addWidget(mark_, 0, Qt::AlignVCenter);

        // Plain text, because the error text comes from an exception's message and may hold any
        // characters.
        error_ = plainLabel(QString(), Style::Text::Caption, Style::Color::Red);
        error_->setObjectName(QStringLiteral("saveError"));
        error_->setWordWrap(true);
        // Selectable, so the message can be copied with the mouse.
        error_->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // The rest of the row's width, so the text wraps only when the row is too short for it.
        row->addWidget(error_, 1, Qt::AlignVCenter);
        // Takes the room while no error shows.
        row->addStretch(0);

        connect(&model_, &PipelineSettingsModel::statusChanged, this, &SaveRow::render);
        render();
    }

private:
    void render()
    {
        // The mark follows the model's saved flag, which the model clears again after its
        // configured interval.
        mark_->setVisible(model_.saved());
        error_->setText(model_.error().value_or(QString()));
        error_->setVisible(model_.error().has_value());
    }

    PipelineSettingsModel &model_;
    QWidget *mark_ = nullptr;
    QLabel *error_ = nullptr;
};

// The "品牌安全" badge: small print on a faint green capsule.
QLabel *brandSafeBadge()
{
    QLabel *badge = Style::label(FixedTexts::kPipelineBrandSafe, Style::Text::Caption);
    badge->setObjectName(QStringLiteral("brandSafe"));
    badge->setFont(Style::systemFont(10));
    const QColor fill = Style::color(Style::Color::Green);
    // The height is the font's line height plus 4, and the radius is half of it, so the ends are
    // round. For example, a 14-pixel line gives an 18-pixel badge with a 9-pixel radius.
    const int height = badge->fontMetrics().height() + 4;
    badge->setFixedHeight(height);
    badge->setStyleSheet(QStringLiteral("QLabel { background: rgba(%1, %2, %3, 20%); border-radius: %4px; "
                                        "padding: 2px 6px; }")
                             .arg(fill.red())
                             .arg(fill.green())
                             .arg(fill.blue())
                             .arg(height / 2));
    return badge;
}

} // namespace

PipelineSettingsView::PipelineSettingsView(const GuiEnvironment &env, QWidget *parent)
    : QWidget(parent), model_(new PipelineSettingsModel(env.oauth.client(), this))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    content_ = new QStackedWidget;
    layout->addWidget(content_);
    auto *split = new QSplitter(Qt::Horizontal);
    split->setChildrenCollapsible(false);
    content_->addWidget(split);
    content_->addWidget(new CloudAccountNote(env.l10n, CloudAccountNote::Look::Page));
    // Index 0 is the settings split and index 1 is the account note. showsAccountNote reads the
    // same index.
    content_->setCurrentIndex(isLocalGuest(env.auth) ? 1 : 0);

    tabs_ = new QListWidget;
    tabs_->setObjectName(QStringLiteral("tabs"));
    tabs_->setFixedWidth(140);
    tabs_->setFrameShape(QFrame::NoFrame);
    tabs_->setSelectionMode(QAbstractItemView::SingleSelection);
    tabs_->setFont(Style::font(Style::Text::Body));
    tabs_->setStyleSheet(QStringLiteral("QListWidget::item { padding: 5px 6px; }"));
    // The list rows follow pipelineTabs() order. The code below maps a row to a tab through that
    // list and a tab back to a row by casting it to int, so it relies on each tab's enum value
    // equalling its position.
    for (const PipelineTab tab : pipelineTabs())
        new QListWidgetItem(pipelineTabTitle(tab), tabs_);
    split->addWidget(tabs_);

    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *column = new QWidget;
    auto *columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(24, 24, 24, 24);
    columnLayout->setSpacing(16);
    // Every page is built once into one column, and showTab hides all but the selected one, so
    // switching tabs keeps each page's widgets and their content.
    for (const PipelineTab tab : pipelineTabs()) {
        QWidget *page = buildPage(tab);
        page->setObjectName(QStringLiteral("page-") + QString::number(static_cast<int>(tab)));
        pages_[static_cast<size_t>(tab)] = page;
        columnLayout->addWidget(page);
    }
    columnLayout->addStretch(1);
    scroll->setWidget(column);
    split->addWidget(scroll);
    PageWheel::scrollOverFields(this);
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    // With stretch factors 0 and 1, the scroll area takes any extra width while the tab list keeps
    // its fixed 140.
    split->setSizes({tabs_->width(), 1000});

    connect(tabs_, &QListWidget::currentRowChanged, this, [this](int row) {
        // currentRow is -1 when no item is current. That value, and any row outside the tab list,
        // is ignored.
        if (row >= 0 && row < static_cast<int>(pipelineTabs().size()))
            model_->setSelectedTab(pipelineTabs()[static_cast<size_t>(row)]);
    });
    // A tab is always selected: a click that would clear the selection puts it back.
    connect(tabs_, &QListWidget::itemSelectionChanged, this, [this] {
        if (tabs_->selectedItems().isEmpty())
            tabs_->item(static_cast<int>(model_->selectedTab()))->setSelected(true);
    });
    connect(model_, &PipelineSettingsModel::selectedTabChanged, this, &PipelineSettingsView::showTab);
    connect(model_, &PipelineSettingsModel::valuesChanged, this, &PipelineSettingsView::renderValues);
    connect(model_, &PipelineSettingsModel::categoriesChanged, this, &PipelineSettingsView::renderCategories);
    connect(model_, &PipelineSettingsModel::categorySearchChanged, this, &PipelineSettingsView::renderCategorySearch);
    connect(model_, &PipelineSettingsModel::categoryToggled, this, [this](qsizetype index) {
        // Blocked so that writing the box does not emit toggled and call back into the model. The
        // index is the model's, and it matches categoryBoxes_ because renderCategories sizes that
        // list from the same categories.
        const QSignalBlocker block(categoryBoxes_[static_cast<size_t>(index)]);
        categoryBoxes_[static_cast<size_t>(index)]->setChecked(model_->categories()[index].enabled);
    });
    connect(model_, &PipelineSettingsModel::brandsChanged, this, &PipelineSettingsView::renderBrands);

    // Renders once from the model's initial state: default prices, every platform on, no
    // categories, no brands and the Pricing tab selected.
    showTab();
    renderValues();
    renderCategories();
    renderBrands();
}

bool PipelineSettingsView::showsAccountNote() const
{
    return content_->currentIndex() == 1;
}

void PipelineSettingsView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The load runs only on the first show, so leaving the screen and coming back does not reload
    // and overwrite edits. A guest's view never loads.
    if (!shownOnce_ && !showsAccountNote()) {
        shownOnce_ = true;
        model_->loadSettings();
    }
}

QWidget *PipelineSettingsView::buildPage(PipelineTab tab)
{
    QWidget *content = nullptr;
    switch (tab) {
    case PipelineTab::Pricing:
        content = buildPricing();
        break;
    case PipelineTab::Categories:
        content = buildCategories();
        break;
    case PipelineTab::Brands:
        content = buildBrands();
        break;
    case PipelineTab::Platforms:
        content = buildPlatforms();
        break;
    case PipelineTab::TaskDefaults:
        content = plainLabel(FixedTexts::kPipelineComingSoon, Style::Text::Body, Style::Color::Secondary);
        break;
    }
    auto *page = new QWidget;
    auto *column = flat<QVBoxLayout>(page, 16);
    QLabel *heading = plainLabel(pipelineTabTitle(tab), Style::Text::Title2);
    heading->setFont(bold(heading->font()));
    column->addWidget(heading);
    column->addWidget(plainLabel(pipelineTabDescription(tab), Style::Text::Subheadline, Style::Color::Secondary));
    column->addWidget(content);
    switch (tab) {
    case PipelineTab::Pricing:
        // Each lambda calls one model save and drops the returned future; the outcome reaches the
        // screen through statusChanged.
        addSaveRow(column, [](PipelineSettingsModel &model) { model.savePricing(); });
        break;
    case PipelineTab::Categories:
        addSaveRow(column, [](PipelineSettingsModel &model) { model.saveCategories(); });
        break;
    case PipelineTab::Brands:
        addSaveRow(column, [](PipelineSettingsModel &model) { model.saveBrands(); });
        break;
    case PipelineTab::Platforms:
        addSaveRow(column, [](PipelineSettingsModel &model) { model.savePlatforms(); });
        break;
    case PipelineTab::TaskDefaults:
        break; // nothing to save, and no error shown
    }
    return page;
}

void PipelineSettingsView::addSaveRow(QVBoxLayout *page, std::function<void(PipelineSettingsModel &)> save)
{
    // The lambda captures the model pointer and the tab's save function, turning a model-taking
    // callback into the no-argument one that SaveRow expects.
    page->addWidget(new SaveRow(*model_, [model = model_, save = std::move(save)] { save(*model); }));
}

QWidget *PipelineSettingsView::buildPricing()
{
    auto *content = new QWidget;
    auto *column = flat<QVBoxLayout>(content, 16);

    auto *markups = new QGroupBox(FixedTexts::kPipelineMarkup);
    auto *markupRows = new QVBoxLayout(markups);
    markupRows->setSpacing(12);
    // Each markup edit is stored at its field's index, so renderValues and the connections below
    // find it by field.
    const std::pair<PriceField, QString> markupLabels[] = {
        {PriceField::MarkupAE, FixedTexts::kAliExpress},
        {PriceField::MarkupEbay, FixedTexts::kEbay},
        {PriceField::MarkupEtsy, FixedTexts::kEtsy},
        {PriceField::MarkupAmazon, FixedTexts::kAmazon},
    };
    for (const auto &[field, label] : markupLabels) {
        auto *row = new QHBoxLayout;
        QLabel *name = plainLabel(label, Style::Text::Body);
        // The fixed width and right alignment line up the four edits in one column.
        name->setFixedWidth(100);
        name->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        row->addWidget(name);
        QLineEdit *edit = numberField(FixedTexts::kPipelineMarkupPlaceholder);
        priceEdits_[static_cast<size_t>(field)] = edit;
        row->addWidget(edit);
        row->addWidget(plainLabel(FixedTexts::kPipelineTimes, Style::Text::Body, Style::Color::Secondary));
        row->addStretch(1);
        markupRows->addLayout(row);
    }
    column->addWidget(markups, 0, Qt::AlignLeft);

    auto *range = new QGroupBox(FixedTexts::kPipelinePriceRange);
    auto *rangeRow = new QHBoxLayout(range);
    rangeRow->setSpacing(16);
    const std::tuple<PriceField, QString, QString> bounds[] = {
        {PriceField::MinPrice, FixedTexts::kPipelineLowest, FixedTexts::kPipelineLowestPlaceholder},
        {PriceField::MaxPrice, FixedTexts::kPipelineHighest, FixedTexts::kPipelineHighestPlaceholder},
    };
    for (const auto &[field, label, placeholder] : bounds) {
        QLabel *name = plainLabel(label, Style::Text::Body);
        name->setFixedWidth(30);
        name->setAlignment(Qt::AlignCenter);
        rangeRow->addWidget(name);
        QLineEdit *edit = numberField(placeholder);
        priceEdits_[static_cast<size_t>(field)] = edit;
        rangeRow->addWidget(edit);
    }
    column->addWidget(range, 0, Qt::AlignLeft);

    // textEdited fires only on user edits, unlike textChanged, so renderValues' setText does not
    // feed back into the model.
    for (const auto &info : PipelineSettingsModel::priceFields()) {
        const PriceField field = info.field;
        connect(priceEdits_[static_cast<size_t>(field)], &QLineEdit::textEdited, this,
                [this, field](const QString &text) { model_->setPriceText(field, text); });
    }
    return content;
}

QWidget *PipelineSettingsView::buildCategories()
{
    auto *content = new QWidget;
    auto *column = flat<QVBoxLayout>(content, 16);
    search_ = new QLineEdit;
    search_->setObjectName(QStringLiteral("categorySearch"));
    search_->setPlaceholderText(FixedTexts::kPipelineSearchCategories);
    connect(search_, &QLineEdit::textEdited, this, [this](const QString &text) { model_->setCategorySearch(text); });
    column->addWidget(search_);
    groups_ = new StackColumn(16);
    groups_->setObjectName(QStringLiteral("categoryGroups"));
    column->addWidget(groups_);
    return content;
}

QWidget *PipelineSettingsView::buildBrands()
{
    auto *content = new QWidget;
    auto *column = flat<QVBoxLayout>(content, 16);
    auto *entry = new QHBoxLayout;
    newBrand_ = new QLineEdit;
    newBrand_->setObjectName(QStringLiteral("newBrand"));
    newBrand_->setPlaceholderText(FixedTexts::kPipelineBrandPlaceholder);
    connect(newBrand_, &QLineEdit::textEdited, this, [this](const QString &text) { model_->setNewBrand(text); });
    entry->addWidget(newBrand_, 1);
    auto *add = new QPushButton(FixedTexts::kPipelineAddBrand);
    add->setObjectName(QStringLiteral("addBrand"));
    // addBrand empties the model's entry text and emits brandsChanged, and renderBrands then
    // clears this field.
    connect(add, &QPushButton::clicked, this, [this] { model_->addBrand(); });
    entry->addWidget(add);
    column->addLayout(entry);
    brands_ = new StackColumn(6);
    column->addWidget(brands_);
    return content;
}

QWidget *PipelineSettingsView::buildPlatforms()
{
    auto *box = new QGroupBox;
    auto *column = new QVBoxLayout(box);
    const std::pair<Platform, QString> labels[] = {
        {Platform::AliExpress, FixedTexts::kPipelineAliExpressPlatform},
        {Platform::Ebay, FixedTexts::kEbay},
        {Platform::Etsy, FixedTexts::kEtsy},
        {Platform::Amazon, FixedTexts::kAmazon},
    };
    for (const auto &[platform, label] : labels) {
        auto *toggle = new QCheckBox(label);
        platformBoxes_[static_cast<size_t>(platform)] = toggle;
        // An init-capture: clang before 16 cannot capture a structured binding.
        connect(toggle, &QCheckBox::toggled, this,
                [this, platform = platform](bool on) { model_->setPlatformEnabled(platform, on); });
        column->addWidget(toggle);
    }
    return box;
}

void PipelineSettingsView::showTab()
{
    const PipelineTab selected = model_->selectedTab();
    // A hidden page takes no space in the column's layout, so the scroll height follows the page
    // that is shown.
    for (const PipelineTab tab : pipelineTabs())
        pages_[static_cast<size_t>(tab)]->setVisible(tab == selected);
    // Blocked so that setting the row does not emit currentRowChanged back into setSelectedTab.
    const QSignalBlocker block(tabs_);
    tabs_->setCurrentRow(static_cast<int>(selected));
}

void PipelineSettingsView::renderValues()
{
    for (const auto &info : PipelineSettingsModel::priceFields()) {
        QLineEdit *edit = priceEdits_[static_cast<size_t>(info.field)];
        // Only a change from elsewhere (the load) is written back, so typing keeps its cursor.
        if (edit->text() != model_->priceText(info.field))
            edit->setText(model_->priceText(info.field));
    }
    for (const Platform platform : PipelineSettingsModel::platforms()) {
        QCheckBox *toggle = platformBoxes_[static_cast<size_t>(platform)];
        // Without the blocker, toggled would call setPlatformEnabled with the value just read. The
        // model's guard would drop it, but the round trip is avoided.
        const QSignalBlocker block(toggle);
        toggle->setChecked(model_->platformEnabled(platform));
    }
}

void PipelineSettingsView::renderCategories()
{
    // The rows are built once per list; searching only shows and hides them.
    groups_->clear();
    // Both index tables are resized to the new list, so every category index has a slot that the
    // loop below fills.
    groupRows_.clear();
    categoryRows_.assign(static_cast<size_t>(model_->categories().size()), nullptr);
    categoryBoxes_.assign(static_cast<size_t>(model_->categories().size()), nullptr);
    // Groups come sorted by l1. Each group's entries are positions in model_->categories(), the
    // same index that categoryToggled carries.
    for (CategoryGroup &group : groupCategories(model_->categories())) {
        auto *box = new QGroupBox(literalMnemonic(group.l1));
        box->setObjectName(QStringLiteral("categoryGroup"));
        auto *rows = new QVBoxLayout(box);
        rows->setSpacing(6);
        for (const qsizetype index : group.entries) {
            const CategoryItem &item = model_->categories()[index];
            auto *row = new QWidget;
            row->setObjectName(QStringLiteral("categoryRow"));
            auto *line = flat<QHBoxLayout>(row, 8);
            auto *toggle = new QCheckBox(literalMnemonic(item.name));
            toggle->setChecked(item.enabled);
            const QString name = item.name;
            connect(toggle, &QCheckBox::toggled, this, [this, name, index, toggle](bool on) {
                model_->toggleCategory(name, on);
                // A repeated name changes its first entry only; this row shows its own.
                const QSignalBlocker block(toggle);
                // Example: two rows named "Toys" at 3 and 7. Ticking row 7 sets entry 3, whose box
                // categoryToggled updates, and row 7 is put back to entry 7's unchanged state.
                toggle->setChecked(model_->categories()[index].enabled);
            });
            line->addWidget(toggle);
            if (item.brand_safe)
                line->addWidget(brandSafeBadge());
            line->addStretch(1);
            QLabel *terms =
                plainLabel(item.search_terms.join(QStringLiteral(", ")), Style::Text::Caption, Style::Color::Secondary);
            terms->setObjectName(QStringLiteral("searchTerms"));
            line->addWidget(terms);
            rows->addWidget(row);
            categoryRows_[static_cast<size_t>(index)] = row;
            categoryBoxes_[static_cast<size_t>(index)] = toggle;
        }
        groups_->addWidget(box);
        // The entries are moved out of the temporary group, since only groupRows_ needs them after
        // this.
        groupRows_.push_back(GroupWidgets{box, std::move(group.entries)});
    }
    // Applies the current search to the new rows, which start out visible.
    renderCategorySearch();
}

void PipelineSettingsView::renderCategorySearch()
{
    const QString &search = model_->categorySearch();
    // Written only when it differs, so the field the user is typing into is not reset and keeps
    // its cursor.
    if (search_->text() != search)
        search_->setText(search);
    // Showing a row inside a shown group box lays the box out at once, so a box whose rows
    // change is hidden meanwhile and laid out once when it shows again; the boxes' column
    // follows at the next turn of the event loop. The rows of a box that goes stay as they
    // are: they are set when it comes back.
    std::vector<bool> shown;
    for (const GroupWidgets &group : groupRows_) {
        shown.clear();
        bool any = false;
        bool changes = false;
        for (const qsizetype index : group.entries) {
            shown.push_back(categoryMatches(model_->categories()[index], search));
            any = any || shown.back();
            // isHidden() equal to the wanted visibility means the row is wrong now, for example a
            // hidden row that should show.
            changes = changes || categoryRows_[static_cast<size_t>(index)]->isHidden() == shown.back();
        }
        // Example: searching "ba" in a group with visible rows Bags and Toys. Toys must hide, so
        // changes is true, and the box hides, has its rows set, then shows again.
        if (!any || changes)
            group.box->hide();
        if (!any)
            continue;
        for (size_t i = 0; i < group.entries.size(); ++i)
            categoryRows_[static_cast<size_t>(group.entries[i])]->setVisible(shown[i]);
        // A box with matches whose rows need no change is shown directly, without being hidden
        // first.
        group.box->show();
    }
}

void PipelineSettingsView::renderBrands()
{
    // Compared first so typing keeps its cursor. After addBrand, the model's empty text clears the
    // field here.
    if (newBrand_->text() != model_->newBrand())
        newBrand_->setText(model_->newBrand());
    // The list is rebuilt only when it differs from the one shown, because brandsChanged also
    // fires on each keystroke in the entry. The flag forces the first render even when both lists
    // are empty, so the placeholder appears.
    if (brandsRendered_ && shownBrands_ == model_->extraBrands())
        return;
    brandsRendered_ = true;
    shownBrands_ = model_->extraBrands();
    brands_->clear();
    // An empty list shows one placeholder label instead of rows.
    if (shownBrands_.isEmpty()) {
        QLabel *none = plainLabel(FixedTexts::kPipelineNoBrands, Style::Text::Caption, Style::Color::Secondary);
        none->setObjectName(QStringLiteral("noBrands"));
        brands_->addWidget(none);
        return;
    }
    const QIcon remove = Icons::symbol(QStringLiteral("xmark.circle.fill"), Style::color(Style::Color::Red));
    for (const QString &brand : shownBrands_) {
        auto *row = new QWidget;
        row->setObjectName(QStringLiteral("brandRow"));
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        QLabel *name = plainLabel(brand, Style::Text::Body);
        name->setObjectName(QStringLiteral("brand"));
        line->addWidget(name);
        line->addStretch(1);
        auto *button = new QToolButton;
        button->setObjectName(QStringLiteral("removeBrand"));
        button->setIcon(remove);
        button->setAutoRaise(true);
        button->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
        button->setCursor(Qt::PointingHandCursor);
        // The brand text is captured by value, and removeBrand drops every equal entry, so one
        // click removes all duplicates of that brand.
        connect(button, &QToolButton::clicked, this, [this, brand] { model_->removeBrand(brand); });
        line->addWidget(button);
        brands_->addWidget(row);
    }
}

} // namespace zd
