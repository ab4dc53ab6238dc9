/*
 * Draws one catalogue product as a card: a thumbnail with a margin badge, the title, prices,
 * orders, category, the claim controls and a row of per-platform badges, all refilled from the
 * product by render(). The claim and release buttons run the actions the card was given, and both
 * stay disabled until the returned future finishes. ThumbnailView shows the image through a shared
 * ThumbnailLoader. It asks for an image only while told it is in view, withdraws the request when
 * it leaves view, changes address or is destroyed, and repaints when the loader reports its
 * address finished.
 */
#include "gui/catalog/CatalogProductCard.h"

#include "core/WhenReady.h"
#include "core/text/Text.h"
#include "gui/FixedTexts.h"
#include "gui/catalog/ThumbnailLoader.h"
#include "gui/widgets/Buttons.h"
#include "gui/widgets/Icons.h"
#include "gui/widgets/Spinner.h"
#include "gui/widgets/Style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>

namespace zd {

namespace {

constexpr int kImageHeight = 180;
// The denominator of the taken summary; it matches the six entries in platforms().
constexpr int kCatalogPlatforms = 6;

// Accepts only a non-empty text that parses strictly into a URL with a scheme; anything else gives
// no address, and the card then shows its placeholder.
std::optional<QUrl> webAddress(const std::optional<QString> &text)
{
    if (!text || text->isEmpty())
        return std::nullopt;
    const QUrl url(*text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return std::nullopt;
    return url;
}

} // namespace

const QList<CatalogProductCard::Platform> &CatalogProductCard::platforms()
{
    // Built once, on first use; this order is the order of the badges and of the table the
    // catalogue view reads platform names from.
    static const QList<Platform> all{{"aliexpress", FixedTexts::kAliExpressMark, FixedTexts::kAliExpress},
                                     {"ebay", FixedTexts::kEbayMark, FixedTexts::kEbay},
                                     {"etsy", FixedTexts::kEtsyMark, FixedTexts::kEtsy},
                                     {"amazon", FixedTexts::kAmazonMark, FixedTexts::kAmazon},
                                     {"shopify", FixedTexts::kShopifyMark, FixedTexts::kShopify},
                                     {"self_hosted", FixedTexts::kSelfHostedMark, FixedTexts::kSelfHosted}};
    return all;
}

// Mine wins over taken by another; a missing flag counts as false.
CatalogProductCard::ClaimState CatalogProductCard::claimState(const RefProduct &product)
{
    if (product.claimedByCaller.value_or(false))
        return ClaimState::Mine;
    if (product.claimedByOther.value_or(false))
        return ClaimState::TakenByOther;
    return ClaimState::Free;
}

// Thousands are truncated: 1999 orders give 1 in the thousands form, while 999 stays as it is.
QString CatalogProductCard::formatOrders(qint64 orders)
{
    if (orders >= 1000)
        return FixedTexts::fill(FixedTexts::kThousandsSold, QString::number(orders / 1000));
    return FixedTexts::fill(FixedTexts::kSold, QString::number(orders));
}

// Zero gives the not-taken text; any other count shows as that many out of six, such as 2 of 6.
QString CatalogProductCard::takenSummaryText(int takenCount)
{
    if (takenCount == 0)
        return FixedTexts::kNotTaken;
    return FixedTexts::fill(FixedTexts::kTakenOn, QString::number(takenCount), QString::number(kCatalogPlatforms));
}

// Duplicates count once, so ebay, ebay, etsy give 2; a missing list gives 0.
int CatalogProductCard::takenCount(const RefProduct &product)
{
    const QStringList taken = product.takenPlatforms.value_or(QStringList());
    return static_cast<int>(QSet<QString>(taken.begin(), taken.end()).size());
}

// The AliExpress thumbnail is preferred; the other is used only when the first is not a usable
// address.
std::optional<QUrl> CatalogProductCard::thumbnailURL(const RefProduct &product)
{
    if (std::optional<QUrl> english = webAddress(product.aeThumbnailUrl))
        return english;
    return webAddress(product.one688ThumbnailUrl);
}

CatalogProductCard::CatalogProductCard(const RefProduct &product, ThumbnailLoader &thumbnails, Action onClaim,
                                       Action onRelease, QWidget *parent)
    : QFrame(parent), product_(product), onClaim_(std::move(onClaim)), onRelease_(std::move(onRelease))
{
    setObjectName(QStringLiteral("productCard"));
    // With the styled background off, paintEvent alone draws the card's fill and border.
    setAttribute(Qt::WA_StyledBackground, false);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(8);

    image_ = new ThumbnailView(thumbnails);
    image_->setFixedHeight(kImageHeight);
    // The margin badge is a child of the image, floating over it, and is placed by
    // placeCornerBadge.
    margin_ = new QLabel(image_);
    margin_->setObjectName(QStringLiteral("margin"));
    margin_->setFont(Style::systemFont(11, QFont::Bold));
    margin_->setStyleSheet(
        QStringLiteral("QLabel { color: %1; background: %2; border-radius: 6px; padding: 4px 8px; }")
            .arg(Style::color(Style::Color::White).name(), Style::css(Style::color(Style::Color::Green, 0.85))));
    image_->setCornerBadge(margin_);
    column->addWidget(image_);

    title_ = Style::label(QString(), Style::Text::Subheadline);
    title_->setObjectName(QStringLiteral("title"));
    title_->setWordWrap(true);
    // Capped at two lines plus two pixels, so a long title does not make the card taller.
    title_->setMaximumHeight(title_->fontMetrics().lineSpacing() * 2 + 2);
    title_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    column->addWidget(title_);

    auto *prices = new QHBoxLayout;
    prices->setSpacing(4);
    price_ = Style::label(QString(), Style::Text::Subheadline);
    price_->setObjectName(QStringLiteral("price"));
    price_->setFont(Style::systemFont(12, QFont::Bold));
    cost_ = Style::label(QString(), Style::Text::Subheadline, Style::Color::Secondary);
    cost_->setObjectName(QStringLiteral("cost"));
    orders_ = Style::label(QString(), Style::Text::Caption, Style::Color::Secondary);
    orders_->setObjectName(QStringLiteral("orders"));
    prices->addWidget(price_);
    prices->addWidget(cost_);
    prices->addStretch(1);
    prices->addWidget(orders_);
    column->addLayout(prices);

    auto *claimRow = new QHBoxLayout;
    claimRow->setSpacing(6);
    category_ = Style::label(QString(), Style::Text::Caption);
    category_->setObjectName(QStringLiteral("category"));
    category_->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: 4px; padding: 2px 6px; }")
                                 .arg(Style::css(Style::color(Style::Color::Gray, 0.15))));
    claimRow->addWidget(category_);
    claimRow->addStretch(1);

    claim_ = Buttons::prominent(FixedTexts::kClaim, Buttons::Size::Small,
                                Icons::symbol(QStringLiteral("hand.raised.fill"), Style::color(Style::Color::White)));
    claim_->setObjectName(QStringLiteral("claim"));
    // Runs through run(), which ignores presses while a call is in progress.
    connect(claim_, &QPushButton::clicked, this, [this] { run(onClaim_); });
    claimRow->addWidget(claim_);

    takenByOther_ = Style::label(FixedTexts::kTakenByOther, Style::Text::Caption, Style::Color::Orange);
    takenByOther_->setObjectName(QStringLiteral("takenByOther"));
    claimRow->addWidget(takenByOther_);

    // Shown only for the caller's own claim: the import status and the release button.
    mine_ = new QWidget;
    auto *mineRow = new QHBoxLayout(mine_);
    mineRow->setContentsMargins(0, 0, 0, 0);
    mineRow->setSpacing(6);
    importIcon_ = new QLabel;
    importText_ = Style::label(QString(), Style::Text::Caption);
    importText_->setObjectName(QStringLiteral("importStatus"));
    auto *importRow = new QHBoxLayout;
    importRow->setSpacing(3);
    importRow->addWidget(importIcon_);
    importRow->addWidget(importText_);
    mineRow->addLayout(importRow);
    release_ = Buttons::bordered(FixedTexts::kRelease, Buttons::Size::Small,
                                 Icons::symbol(QStringLiteral("lock.open"), Style::color(Style::Color::Secondary)));
    release_->setObjectName(QStringLiteral("release"));
    // Release asks for confirmation before anything is sent.
    connect(release_, &QPushButton::clicked, this, &CatalogProductCard::confirmRelease);
    mineRow->addWidget(release_);
    claimRow->addWidget(mine_);
    column->addLayout(claimRow);

    auto *badgeRow = new QHBoxLayout;
    badgeRow->setSpacing(4);
    summary_ = new QLabel;
    summary_->setObjectName(QStringLiteral("summary"));
    summary_->setFont(Style::systemFont(10));
    badgeRow->addWidget(summary_);
    badgeRow->addStretch(1);
    // One badge per platform, in table order; render relies on badges_[i] matching platforms()[i].
    for (const Platform &platform : platforms()) {
        auto *badge = new QLabel(platform.mark);
        badge->setObjectName(QStringLiteral("badge.") + QString::fromLatin1(platform.raw));
        badge->setFont(Style::systemFont(9, QFont::DemiBold));
        badge->setAlignment(Qt::AlignCenter);
        badge->setFixedSize(22, 16);
        badges_.append(badge);
        badgeRow->addWidget(badge);
    }
    column->addLayout(badgeRow);
    column->addStretch(1);

    render();
}

void CatalogProductCard::setProduct(const RefProduct &product)
{
    // Unchanged data skips the re-render, so re-rendering the view costs nothing for cards whose
    // product is the same.
    if (product == product_)
        return;
    product_ = product;
    render();
}

void CatalogProductCard::setInView(bool inView)
{
    // Only the thumbnail depends on being in view.
    image_->setInView(inView);
}

void CatalogProductCard::render()
{
    const RefProduct &p = product_;
    // The thumbnail is reloaded only when the address differs from the current one.
    image_->setAddress(thumbnailURL(p));

    margin_->setVisible(p.marginPct.has_value());
    if (p.marginPct) {
        margin_->setText(FixedTexts::fill(FixedTexts::kMargin, text::formatFixed(*p.marginPct, 0)));
        // Resized and moved after its text changes, since its width follows the text.
        image_->placeCornerBadge();
    }
    // Falls back to the product id when there is no title.
    title_->setText(p.aeTitle.value_or(p.aeProductId));

    price_->setVisible(p.aePriceUsd.has_value());
    if (p.aePriceUsd)
        price_->setText(FixedTexts::fill(FixedTexts::kPrice, text::formatFixed(*p.aePriceUsd, 2)));
    cost_->setVisible(p.one688CostUsd.has_value());
    if (p.one688CostUsd)
        cost_->setText(FixedTexts::fill(FixedTexts::kCost, text::formatFixed(*p.one688CostUsd, 2)));
    orders_->setVisible(p.ordersCount.has_value());
    if (p.ordersCount)
        orders_->setText(formatOrders(*p.ordersCount));
    category_->setText(p.sourceCategory);

    const ClaimState state = claimState(p);
    // Exactly one of the three claim widgets is visible, matching the claim state.
    claim_->setVisible(state == ClaimState::Free);
    takenByOther_->setVisible(state == ClaimState::TakenByOther);
    mine_->setVisible(state == ClaimState::Mine);
    const bool imported = p.importedAt.has_value();
    const QColor importColor = imported ? Style::color(Style::Color::Green) : Style::color(Style::Color::Secondary);
    importIcon_->setPixmap(
        Icons::symbol(imported ? QStringLiteral("checkmark.seal.fill") : QStringLiteral("hourglass"), importColor)
            .pixmap(QSize(12, 12)));
    importText_->setText(imported ? FixedTexts::kImported : FixedTexts::kPendingImport);
    importText_->setFont(Style::systemFont(11, imported ? QFont::Bold : QFont::Normal));
    Style::setTextColor(importText_, importColor);
    // Keeps the buttons disabled when a render arrives while a call is still running.
    claim_->setEnabled(!working_);
    release_->setEnabled(!working_);

    const int taken = takenCount(p);
    summary_->setText(takenSummaryText(taken));
    Style::setTextColor(summary_,
                        taken == 0 ? Style::color(Style::Color::Green) : Style::color(Style::Color::Secondary));
    const QStringList takenOn = p.takenPlatforms.value_or(QStringList());
    for (qsizetype i = 0; i < badges_.size(); ++i) {
        const Platform &platform = platforms()[i];
        const bool isTaken = takenOn.contains(QString::fromLatin1(platform.raw));
        const QString &name = platform.name;
        badges_[i]->setToolTip(FixedTexts::fill(isTaken ? FixedTexts::kBadgeTaken : FixedTexts::kBadgeFree, name));
        badges_[i]->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border-radius: 3px; }")
                                      .arg(isTaken ? Style::css(Style::color(Style::Color::Orange, 0.85))
                                                   : Style::css(Style::color(Style::Color::Gray, 0.15)),
                                           Style::color(isTaken ? Style::Color::White : Style::Color::Gray).name()));
        // Mirrors the taken state as a dynamic property on the badge.
        badges_[i]->setProperty("taken", isTaken);
    }
    // Schedules a repaint, since the border colour follows the claim state.
    update();
}

void CatalogProductCard::confirmRelease()
{
    // A dialog already held in dialog_ stops a second one from opening.
    if (dialog_)
        return;
    dialog_ = new QMessageBox(QMessageBox::Question, FixedTexts::kReleaseTitle, FixedTexts::kReleaseMessage,
                              QMessageBox::NoButton, this);
    dialog_->setObjectName(QStringLiteral("releaseDialog"));
    QPushButton *confirm = dialog_->addButton(FixedTexts::kReleaseConfirm, QMessageBox::DestructiveRole);
    confirm->setObjectName(QStringLiteral("confirmRelease"));
    QPushButton *keep = dialog_->addButton(FixedTexts::kReleaseKeep, QMessageBox::RejectRole);
    keep->setObjectName(QStringLiteral("keep"));
    // Keep is the default, so pressing Return does not release.
    dialog_->setDefaultButton(keep);
    // Window-modal and opened with open(), so the call returns at once and the answer arrives
    // through buttonClicked.
    dialog_->setWindowModality(Qt::WindowModal);
    dialog_->setAttribute(Qt::WA_DeleteOnClose);
    // Only the confirm button releases; keep or closing the dialog sends nothing.
    connect(dialog_, &QMessageBox::buttonClicked, this, [this, confirm](QAbstractButton *button) {
        if (button == confirm)
            run(onRelease_);
    });
    dialog_->open();
}

void CatalogProductCard::run(const Action &action)
{
    // Disabled before the call goes out: a second press meanwhile sends nothing.
    if (working_ || !action)
        return;
    setWorking(true);
    // Whatever the future's result, the buttons come back once it finishes; the callback ignores
    // the value.
    whenFinished(action(), this, [this](const QFuture<bool> &) { setWorking(false); });
}

void CatalogProductCard::setWorking(bool working)
{
    working_ = working;
    claim_->setEnabled(!working);
    release_->setEnabled(!working);
}

void CatalogProductCard::paintEvent(QPaintEvent *)
{
    QColor border;
    switch (claimState(product_)) {
    case ClaimState::Mine:
        border = Style::color(Style::Color::Blue, 0.5);
        break;
    case ClaimState::TakenByOther:
        border = Style::color(Style::Color::Orange, 0.4);
        break;
    case ClaimState::Free:
        border = Style::color(Style::Color::Gray, 0.15);
        break;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset by half a pixel so the one-pixel antialiased border falls on whole pixels and is not
    // clipped at the edge.
    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(border, 1));
    painter.setBrush(palette().color(QPalette::Base));
    painter.drawRoundedRect(shape, 10, 10);
}

ThumbnailView::ThumbnailView(ThumbnailLoader &loader, QWidget *parent) : QWidget(parent), loader_(loader)
{
    setObjectName(QStringLiteral("thumbnail"));
    // Expanding across and fixed in height; the card sets the height.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *spinner = new Spinner(20, this);
    spinner_ = spinner;
    spinner_->hide();
    // Every finished load is broadcast; update ignores those for other addresses.
    connect(&loader_, &ThumbnailLoader::finished, this, &ThumbnailView::update);
}

ThumbnailView::~ThumbnailView()
{
    // A pending request is withdrawn so the loader is not left holding one for a view that is
    // gone.
    if (asked_)
        loader_.withdraw(url_);
}

void ThumbnailView::setAddress(const std::optional<QUrl> &url)
{
    // Compared as fully encoded text; no URL becomes the empty string, which refresh treats as no
    // image.
    const QString address = url ? url->toString(QUrl::FullyEncoded) : QString();
    if (address == url_)
        return;
    // The request for the old address is withdrawn before switching.
    if (asked_)
        loader_.withdraw(url_);
    asked_ = false;
    url_ = address;
    refresh();
}

void ThumbnailView::setInView(bool inView)
{
    if (inView_ == inView)
        return;
    inView_ = inView;
    refresh();
}

void ThumbnailView::update(const QString &finishedUrl)
{
    if (finishedUrl == url_) {
        // The request is done, so asked_ is cleared before refresh reads the loader's new state.
        asked_ = false;
        refresh();
    }
}

void ThumbnailView::refresh()
{
    Phase phase = Phase::Placeholder;
    // The image is dropped first, so a view that is not Loaded holds none.
    image_ = QImage();
    if (!url_.isEmpty()) {
        switch (loader_.state(url_)) {
        case ThumbnailLoader::State::Loaded:
            image_ = loader_.image(url_);
            phase = Phase::Loaded;
            break;
        // A failed load shows the placeholder and is not asked for again.
        case ThumbnailLoader::State::Failed:
            break;
        case ThumbnailLoader::State::Waiting:
        case ThumbnailLoader::State::None:
            phase = Phase::Loading;
            // A request goes out only while in view and not already asked.
            if (inView_ && !asked_) {
                asked_ = true;
                loader_.request(url_); // may finish at once (an address that is no web address)
                return;
            }
            // Leaving view withdraws a pending request, so cards off screen do not hold loads.
            if (!inView_ && asked_) {
                asked_ = false;
                loader_.withdraw(url_);
            }
            break;
        }
    }
    phase_ = phase;
    spinner_->setVisible(phase == Phase::Loading);
    // Kept centred; resizeEvent does the same on each resize.
    spinner_->move((width() - spinner_->width()) / 2, (height() - spinner_->height()) / 2);
    QWidget::update();
}

void ThumbnailView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath frame;
    frame.addRoundedRect(QRectF(rect()), 8, 8);
    // Clipped to the rounded frame, so both image and tint get rounded corners.
    painter.setClipPath(frame);
    if (phase_ == Phase::Loaded && !image_.isNull()) {
        // Scaled to fill the frame, the aspect ratio kept, the overflow cut off.
        const QSizeF filled = QSizeF(image_.size()).scaled(QSizeF(size()), Qt::KeepAspectRatioByExpanding);
        // Centred, so the overflow is cut evenly: a 400×300 image in a 300×180 frame scales to
        // 300×225 and sits at y −22.5.
        const QRectF target((width() - filled.width()) / 2, (height() - filled.height()) / 2, filled.width(),
                            filled.height());
        painter.drawImage(target, image_);
    } else {
        painter.fillRect(rect(), Style::color(Style::Color::Gray, 0.10));
        // While loading, only the tint shows, with the spinner over it; the placeholder adds the
        // photo symbol.
        if (phase_ == Phase::Placeholder) {
            const int side = 40;
            Icons::symbol(QStringLiteral("photo"), Style::color(Style::Color::Tertiary))
                .paint(&painter, QRect((width() - side) / 2, (height() - side) / 2, side, side));
        }
    }
}

void ThumbnailView::setCornerBadge(QLabel *badge)
{
    badge_ = badge;
    placeCornerBadge();
}

void ThumbnailView::placeCornerBadge()
{
    if (badge_) {
        badge_->adjustSize();
        // Sized to its text, then placed 8 pixels from the top and right edges.
        badge_->move(width() - badge_->width() - 8, 8);
    }
}

void ThumbnailView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Badge and spinner are positioned by hand, so they have to follow each resize.
    placeCornerBadge();
    spinner_->move((width() - spinner_->width()) / 2, (height() - spinner_->height()) / 2);
}

} // namespace zd
