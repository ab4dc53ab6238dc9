#pragma once

#include "gui/GuiEnvironment.h"
#include "gui/status/StatusCounts.h"

#include <QString>
#include <QWidget>

#include <map>
#include <optional>
#include <vector>

class QGroupBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace zd {

class Spinner;

// The Status screen: how many products the store holds per products.status, with the total,
// and the ten most frequent statuses of each channel table (eBay, Etsy, Amazon), as
// loadStatusCounts reads them on a worker thread; the widget only draws the outcome. A new
// screen is built each time the sidebar shows it, and it loads once when it comes into view
// and again on Refresh.
class StatusView : public QWidget {
    Q_OBJECT
public:
    explicit StatusView(GuiEnvironment env, QWidget *parent = nullptr);

    // One load. A failing product query shows "本地数据库查询失败: " and the store's text (only
    // while no product counts are on screen) and keeps the earlier counts; a failing channel
    // query shows that channel empty.
    void loadStatus();

    bool isLoading() const { return isLoading_; }
    const std::optional<QString> &error() const { return error_; }
    const std::vector<StatusEntry> &sourceStats() const { return sourceStats_; }
    // Per channel key; a key is present once a load has counted the channels.
    const std::map<QString, std::vector<StatusEntry>> &platformStats() const { return platformStats_; }
    qint64 totalProducts() const { return totalProducts_; }

signals:
    // A load has ended (successfully or not).
    void loadFinished();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void apply(const StatusCounts &counts);
    void retranslate();
    void renderProducts();
    void renderChannels();
    void renderChannel(size_t index);
    GuiEnvironment env_;
    bool shownOnce_ = false;

    std::vector<StatusEntry> sourceStats_;
    std::map<QString, std::vector<StatusEntry>> platformStats_;
    bool isLoading_ = true;
    std::optional<QString> error_;
    qint64 totalProducts_ = 0;

    QLabel *title_ = nullptr;
    Spinner *spinner_ = nullptr;
    QPushButton *refresh_ = nullptr;
    QGroupBox *productBox_ = nullptr;
    QWidget *productBody_ = nullptr;
    std::vector<QGroupBox *> channelBoxes_;
    std::vector<QWidget *> channelBodies_;
};

} // namespace zd
