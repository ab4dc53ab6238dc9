#pragma once

#include "core/catalog/RefProduct.h"

#include <QFrame>
#include <QMessageBox>
#include <QFuture>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QHBoxLayout;
class QLabel;
class QPushButton;

namespace zd {

class ThumbnailLoader;
class ThumbnailView;

// One reference product in the catalogue's grid: its picture with the margin badge, title,
// price, sourcing cost and sales, source category, the claim control, and the six platform
// badges saying where it is already claimed. It calls no service: the grid hands it the record
// and the claim and release actions, and a new record when the service has changed it.
class CatalogProductCard : public QFrame {
    Q_OBJECT
public:
    // Runs the claim (or release) and answers whether it succeeded.
    using Action = std::function<QFuture<bool>()>;

    enum class ClaimState { Free, Mine, TakenByOther };

    // The platforms of the badge row, in their order: raw value, mark, name.
    struct Platform {
        const char *raw;
        QString mark;
        QString name;
    };
    static const QList<Platform> &platforms();

    CatalogProductCard(const RefProduct &product, ThumbnailLoader &thumbnails, Action onClaim, Action onRelease,
                       QWidget *parent = nullptr);

    const RefProduct &product() const { return product_; }
    void setProduct(const RefProduct &product);
    // While in view the card asks for its picture; out of view it withdraws a request that
    // has not started.
    void setInView(bool inView);
    bool isWorking() const { return working_; }

    // Mine when the caller holds the claim (whatever the other flag says), taken when another
    // seller does, else free; a missing flag counts as false.
    static ClaimState claimState(const RefProduct &product);
    // "1K+ sold" from 1000 on (whole thousands), else "999 sold".
    static QString formatOrders(qint64 orders);
    // "尚无认领 / Available" for 0, else "已被认领 3/6 平台".
    static QString takenSummaryText(int takenCount);
    // The number of distinct platforms in takenPlatforms.
    static int takenCount(const RefProduct &product);
    // The English thumbnail when it is a valid address, else the 1688 one, else nothing.
    static std::optional<QUrl> thumbnailURL(const RefProduct &product);

    // For tests and screenshots.
    QPushButton *claimButton() const { return claim_; }
    QPushButton *releaseButton() const { return release_; }
    QMessageBox *releaseDialog() const { return dialog_; }
    ThumbnailView *thumbnail() const { return image_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void render();
    void confirmRelease();
    void run(const Action &action);
    void setWorking(bool working);

    RefProduct product_;
    Action onClaim_;
    Action onRelease_;
    bool working_ = false;

    ThumbnailView *image_ = nullptr;
    QLabel *margin_ = nullptr;
    QLabel *title_ = nullptr;
    QLabel *price_ = nullptr;
    QLabel *cost_ = nullptr;
    QLabel *orders_ = nullptr;
    QLabel *category_ = nullptr;
    QPushButton *claim_ = nullptr;
    QLabel *takenByOther_ = nullptr;
    QWidget *mine_ = nullptr;
    QLabel *importIcon_ = nullptr;
    QLabel *importText_ = nullptr;
    QPushButton *release_ = nullptr;
    QLabel *summary_ = nullptr;
    QList<QLabel *> badges_;
    QPointer<QMessageBox> dialog_;
};

// The picture area of a card: the picture scaled to fill and cropped, with rounded corners; a
// grey fill with a spinner while it loads; the photo symbol when there is none.
class ThumbnailView : public QWidget {
    Q_OBJECT
public:
    enum class Phase { Loading, Loaded, Placeholder };

    ThumbnailView(ThumbnailLoader &loader, QWidget *parent = nullptr);
    // A picture still waited for is withdrawn: a card that goes costs no download.
    ~ThumbnailView() override;
    // The address to show; nothing shows the placeholder.
    void setAddress(const std::optional<QUrl> &url);
    void setInView(bool inView);
    // A label kept 8 points in from the top-trailing corner.
    void setCornerBadge(QLabel *badge);
    void placeCornerBadge();
    Phase phase() const { return phase_; }
    QSize sizeHint() const override { return QSize(280, 180); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void update(const QString &finishedUrl);
    void refresh();

    ThumbnailLoader &loader_;
    QString url_;
    bool inView_ = false;
    bool asked_ = false;
    Phase phase_ = Phase::Placeholder;
    QImage image_;
    QWidget *spinner_ = nullptr;
    QLabel *badge_ = nullptr;
};

} // namespace zd
