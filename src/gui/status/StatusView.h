#pragma once

#include "gui/status/StatusEntry.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <vector>

class QGroupBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace zd {

class InChromeClient;
class L10n;
class Spinner;
class ZadodeduvDB;

// The Status screen: how many products the store holds per products.status, with the total,
// and the ten most frequent statuses of each channel table (eBay, Etsy, Amazon). It only reads
// the store, off the GUI thread; a new screen is built each time the sidebar shows it, and it
// loads once when it comes into view and again on Refresh.
class StatusView : public QWidget {
    Q_OBJECT
public:
    // The channel boxes, in their order: key and table.
    struct Channel {
        const char *key;
        const char *table;
    };
    static const std::vector<Channel> &channels();

    StatusView(L10n &l10n, std::function<ZadodeduvDB &()> store, InChromeClient &bridge, QWidget *parent = nullptr);

    // One load: the product histogram, then each channel in order. A failing product query
    // shows "本地数据库查询失败: " and the store's text (only while no product counts are on
    // screen) and skips the channels; a failing channel query shows that channel empty.
    void loadStatus();

    bool isLoading() const { return isLoading_; }
    const std::optional<QString> &error() const { return error_; }
    const std::vector<StatusEntry> &sourceStats() const { return sourceStats_; }
    // Per channel key; a key is present once its query has run.
    const std::map<QString, std::vector<StatusEntry>> &platformStats() const { return platformStats_; }
    qint64 totalProducts() const { return totalProducts_; }

signals:
    // A load has ended (successfully or not).
    void loadFinished();

protected:
    void showEvent(QShowEvent *event) override;

private:
    // A statement's rows, or the text of its failure.
    struct QueryOutcome {
        std::vector<StatusEntry> entries;
        std::optional<QString> error;
    };
    void runQuery(const QString &sql, std::function<void(const QueryOutcome &)> then);
    void loadChannel(size_t index);
    void finishLoad();

    void retranslate();
    void renderProducts();
    void renderChannels();
    void renderChannel(size_t index);
    L10n &l10n_;
    std::function<ZadodeduvDB &()> store_;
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
