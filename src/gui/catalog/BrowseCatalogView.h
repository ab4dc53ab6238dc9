#pragma once

#include "core/catalog/RefProduct.h"
#include "gui/GuiEnvironment.h"
#include "gui/widgets/ElidingComboBox.h"

#include <QHash>
#include <QList>
#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QSpinBox;
class QStackedWidget;

namespace zd {

class AdaptiveGridLayout;
class CatalogProductCard;

// The reference-catalogue screen: the products the cloud proposes for one target platform,
// narrowed on the server (platform, AliExpress main category, category, minimum margin) and
// searched and sorted locally, as cards that claim and release. It keeps nothing of its own:
// filters, products and load state live in the catalogue service, the main-category choice in
// its store, so they survive leaving the screen. Showing the screen loads the list, except for
// the local guest, who has no cloud account: the screen then asks the cloud nothing, its bars
// are disabled and its content area says the catalogue comes with a partner account.
class BrowseCatalogView : public QWidget {
    Q_OBJECT
public:
    // What the content area shows, by the first rule that holds; for the local guest, who has
    // no cloud account, the note that the catalogue comes with one (nothing is loaded).
    enum class Content { Error, Loading, Empty, NoMatches, Grid, NeedsAccount };
    static Content contentFor(bool hasError, bool isLoading, bool noProducts, bool noVisibleProducts);

    explicit BrowseCatalogView(GuiEnvironment env, QWidget *parent = nullptr);

    Content content() const { return content_; }
    // The cards on the grid, in their order.
    QList<CatalogProductCard *> shownCards() const;

    // The controls, for tests and screenshots.
    QComboBox *platformPicker() const { return platform_; }
    ElidingComboBox *mainCategoryPicker() const { return mainCategory_; }
    QLineEdit *categoryField() const { return category_; }
    QSpinBox *marginStepper() const { return margin_; }
    QPushButton *refreshButton() const { return refresh_; }
    QLineEdit *searchField() const { return search_; }
    QComboBox *sortPicker() const { return sort_; }
    QLabel *counter() const { return counter_; }
    QScrollArea *gridArea() const { return scroll_; }

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *buildFilterBar();
    QWidget *buildSearchSortBar();
    QWidget *buildErrorPage();
    QWidget *buildLoadingPage();
    QWidget *buildEmptyPage();
    QWidget *buildNoMatchesPage();
    QWidget *buildGridPage();
    bool isGuest() const;

    void load();
    void render();
    void renderGrid(const QList<RefProduct> &visible);
    void renderFilters();
    void refillMainCategories();
    void retranslate();
    void updateCardsInView();

    GuiEnvironment env_;
    Content content_ = Content::Loading;

    QWidget *filterBar_ = nullptr;
    QWidget *searchSortBar_ = nullptr;
    QComboBox *platform_ = nullptr;
    QLabel *mainCategoryLabel_ = nullptr;
    ElidingComboBox *mainCategory_ = nullptr;
    QLineEdit *category_ = nullptr;
    QSpinBox *margin_ = nullptr;
    QPushButton *refresh_ = nullptr;
    QLineEdit *search_ = nullptr;
    QComboBox *sort_ = nullptr;
    QLabel *counter_ = nullptr;

    QStackedWidget *pages_ = nullptr;
    QLabel *errorText_ = nullptr;
    QLabel *emptyNote_ = nullptr;
    QScrollArea *scroll_ = nullptr;
    QWidget *gridHost_ = nullptr;
    AdaptiveGridLayout *grid_ = nullptr;
    QHash<qint64, CatalogProductCard *> cards_;
    QList<CatalogProductCard *> shown_;
};

} // namespace zd
