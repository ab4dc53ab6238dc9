#pragma once

#include "gui/pipeline/PipelineSettingsModel.h"

#include <QWidget>

#include <array>
#include <functional>
#include <vector>

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QListWidget;
class QStackedWidget;
class QVBoxLayout;

namespace zd {

struct GuiEnvironment;
class StackColumn;

// The pipeline-settings screen: the five tabs on the left, the selected tab's page on the
// right, drawn from a PipelineSettingsModel that it owns. It loads once when first shown; a
// new screen (each sidebar selection builds one) starts over. Its texts are fixed Chinese ones
// (FixedTexts); names that come from the cloud are shown as plain text. The settings live only
// in the cloud account: for the local guest, who has none, the screen loads nothing and shows
// in place of the tabs that they come with a partner account (never the initial values as if
// they were the seller's).
class PipelineSettingsView : public QWidget {
    Q_OBJECT
public:
    // Loads through the environment's cloud client (the partner sign-in's, which keeps the token).
    explicit PipelineSettingsView(const GuiEnvironment &env, QWidget *parent = nullptr);

    PipelineSettingsModel &model() { return *model_; }
    // Whether the screen shows the note for the local guest in place of its tabs.
    bool showsAccountNote() const;
    // The page of a tab (its object name is "page-" and the tab's position).
    QWidget *page(PipelineTab tab) const { return pages_[static_cast<size_t>(tab)]; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *buildPage(PipelineTab tab);
    QWidget *buildPricing();
    QWidget *buildCategories();
    QWidget *buildBrands();
    QWidget *buildPlatforms();
    void addSaveRow(QVBoxLayout *page, std::function<void(PipelineSettingsModel &)> save);

    void showTab();
    void renderValues();
    void renderCategories();
    void renderCategorySearch();
    void renderBrands();

    PipelineSettingsModel *model_ = nullptr;
    bool shownOnce_ = false;
    QStackedWidget *content_ = nullptr;

    QListWidget *tabs_ = nullptr;
    std::array<QWidget *, 5> pages_{};
    std::array<QLineEdit *, 6> priceEdits_{};
    std::array<QCheckBox *, 4> platformBoxes_{};

    QLineEdit *search_ = nullptr;
    StackColumn *groups_ = nullptr;
    struct GroupWidgets {
        QGroupBox *box;
        std::vector<qsizetype> entries;
    };
    std::vector<GroupWidgets> groupRows_;
    std::vector<QWidget *> categoryRows_;    // per entry of the model's categories
    std::vector<QCheckBox *> categoryBoxes_; // per entry

    QLineEdit *newBrand_ = nullptr;
    StackColumn *brands_ = nullptr;
    QStringList shownBrands_;
    bool brandsRendered_ = false;
};

} // namespace zd
