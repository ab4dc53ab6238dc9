/*
 * Builds the Status screen once in the constructor: a scrolled column holding a header, the bridge
 * card, the product box and a grid of channel boxes. The product and channel bodies are redrawn
 * from member state whenever that state or the language changes. loadStatus runs loadStatusCounts
 * on a worker thread, and whenReady hands the result to apply on this widget, which stores it,
 * clears the loading flag, redraws and emits loadFinished. Each render empties a body's layout and
 * rebuilds its widgets. The first show triggers the first load, and Refresh triggers later ones.
 */
#include "gui/status/StatusView.h"

#include "core/Error.h"
#include "core/WhenReady.h"
#include "core/l10n/L10n.h"
#include "gui/FixedTexts.h"
#include "gui/widgets/AdaptiveGridLayout.h"
#include "gui/widgets/ColorDot.h"
#include "gui/widgets/Icons.h"
#include "gui/status/InChromeStatusCard.h"
#include "gui/widgets/Spinner.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace zd {

namespace {

// The colour is taken by value, so the caller's colour keeps its alpha.
QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(alpha);
    return color;
}

// Removes and deletes everything a container's layout holds.
void clearLayout(QLayout *layout)
{
    // Taking index 0 until null empties the layout from the front; nested layouts are emptied
    // recursively before their item is deleted, so row layouts built by the renders leave no
    // widgets behind.
    while (QLayoutItem *item = layout->takeAt(0)) {
        delete item->widget();
        if (QLayout *child = item->layout())
            clearLayout(child);
        delete item;
    }
}

// One product count: the number large in the status colour over the status in small print,
// on a tinted rounded card.
class StatusCard : public QWidget {
public:
    // The entry is copied so the card can still paint and elide after the view replaces its stats.
    explicit StatusCard(const StatusEntry &entry, QWidget *parent = nullptr) : QWidget(parent), entry_(entry)
    {
        setObjectName(QStringLiteral("statusCard"));
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(10, 10, 10, 10);
        layout->setSpacing(4);
        auto *count = Style::label(QString::number(entry.count), Style::Text::Body);
        count->setObjectName(QStringLiteral("count"));
        count->setFont(Style::systemFont(24, QFont::Bold));
        Style::setTextColor(count, Style::color(entry.color));
        count->setAlignment(Qt::AlignCenter);
        label_ = Style::label(entry.label, Style::Text::Caption, Style::Color::Secondary);
        label_->setObjectName(QStringLiteral("label"));
        label_->setAlignment(Qt::AlignCenter);
        label_->setToolTip(entry.label);
        // One line: elided to the card's width instead of widening it.
        label_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        layout->addWidget(count);
        layout->addWidget(label_);
    }

    const StatusEntry &entry() const { return entry_; }

protected:
    // Fills a rounded rectangle with the status colour at 8% opacity and draws no outline.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 8, 8);
        painter.fillPath(path, withAlpha(Style::color(entry_.color), 0.08));
    }

    // Elision always starts from entry_.label, so widening the card brings back text that was cut
    // earlier; qMax keeps the width from going below zero.
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        const int width = qMax(0, label_->width());
        label_->setText(label_->fontMetrics().elidedText(entry_.label, Qt::ElideRight, width));
    }

private:
    StatusEntry entry_;
    QLabel *label_;
};

} // namespace

StatusView::StatusView(GuiEnvironment env, QWidget *parent) : QWidget(parent), env_(std::move(env))
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea;
    // The page follows the viewport's width; with horizontal scrolling off, the content must fit
    // that width.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);

    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(24);

    auto *header = new QHBoxLayout;
    title_ = Style::label(QString(), Style::Text::Title);
    spinner_ = new Spinner(16);
    refresh_ =
        new QPushButton(Icons::symbol(QStringLiteral("arrow.clockwise"), Style::color(Style::Color::Blue)), QString());
    connect(refresh_, &QPushButton::clicked, this, &StatusView::loadStatus);
    header->addWidget(title_);
    header->addStretch(1);
    header->addWidget(spinner_);
    header->addWidget(refresh_);
    column->addLayout(header);

    // The browser bridge's card, between the header and the counts.
    column->addWidget(new InChromeStatusCard(env_.bridge));

    productBox_ = new QGroupBox;
    auto *productLayout = new QVBoxLayout(productBox_);
    productBody_ = new QWidget;
    productLayout->addWidget(productBody_);
    // productBody_ gets its own QVBoxLayout, which renderProducts clears, refills and casts back
    // to QVBoxLayout.
    new QVBoxLayout(productBody_);
    productBody_->layout()->setContentsMargins(0, 0, 0, 0);
    column->addWidget(productBox_);

    auto *channelGrid = new QWidget;
    auto *grid = new AdaptiveGridLayout(250, 16, channelGrid);
    // Boxes are created in statusChannels order, so channelBodies_[i] belongs to
    // statusChannels()[i]; renderChannel relies on this.
    for (const StatusChannel &channel : statusChannels()) {
        auto *box = new QGroupBox(channel.title);
        box->setObjectName(QString::fromLatin1(channel.key));
        auto *boxLayout = new QVBoxLayout(box);
        auto *body = new QWidget;
        auto *bodyLayout = new QVBoxLayout(body);
        bodyLayout->setContentsMargins(0, 0, 0, 0);
        bodyLayout->setSpacing(6);
        boxLayout->addWidget(body);
        grid->addWidget(box);
        channelBoxes_.push_back(box);
        channelBodies_.push_back(body);
    }
    column->addWidget(channelGrid);
    column->addStretch(1);
    scroll->setWidget(page);

    // The bodies are redrawn as well because their placeholder texts are looked up in l10n at
    // render time.
    connect(&env_.l10n, &L10n::langChanged, this, [this] {
        retranslate();
        renderProducts();
        renderChannels();
    });
    // isLoading_ starts true, so before any load the product box shows the loading text and each
    // channel box shows no data.
    retranslate();
    renderProducts();
    renderChannels();
}

void StatusView::retranslate()
{
    title_->setText(env_.l10n.t(QStringLiteral("status.pipeline_status")));
    refresh_->setText(env_.l10n.t(QStringLiteral("status.refresh")));
    productBox_->setTitle(env_.l10n.t(QStringLiteral("status.source_pipeline")));
}

void StatusView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Only the first show loads; later shows keep the current counts until Refresh.
    if (!shownOnce_) {
        shownOnce_ = true;
        loadStatus();
    }
}

void StatusView::loadStatus()
{
    // The error is cleared and the spinner shown before the worker starts; the channel boxes keep
    // their old contents until the result arrives.
    isLoading_ = true;
    error_.reset();
    renderProducts();

    // Only the store callable is captured, so the worker never touches the widget; store() runs on
    // the worker thread.
    auto store = env_.store;
    whenReady(QtConcurrent::run([store] {
                  // loadStatusCounts puts its own failures in its result; this catch covers
                  // store() itself throwing.
                  try {
                      return loadStatusCounts(store());
                  } catch (const std::exception &e) { // the store could not be opened
                      return StatusCounts::failed(userText(e));
                  }
              }),
              this, [this](const StatusCounts &counts) { apply(counts); });
}

void StatusView::apply(const StatusCounts &counts)
{
    if (counts.error) {
        // The earlier counts stay as they were.
        error_ = counts.error;
    } else {
        // A successful load replaces all three together, and error_ stays cleared from loadStatus.
        sourceStats_ = counts.products;
        totalProducts_ = counts.totalProducts;
        platformStats_ = counts.channels;
    }
    isLoading_ = false;
    renderProducts();
    renderChannels();
    // The signal comes after the redraw, so listeners see the new widgets.
    emit loadFinished();
}

void StatusView::renderProducts()
{
    spinner_->setVisible(isLoading_);
    QLayout *layout = productBody_->layout();
    clearLayout(layout);

    // Counts take precedence over an error, an error over loading, and loading over empty. A
    // Refresh that fails while old counts are shown keeps those counts and shows no error text;
    // only the spinner goes away.
    if (!sourceStats_.empty()) {
        auto *totalRow = new QHBoxLayout;
        totalRow->setSpacing(4);
        auto *total = Style::label(QString::number(totalProducts_), Style::Text::Title2);
        total->setObjectName(QStringLiteral("total"));
        total->setFont(Style::systemFont(17, QFont::Bold));
        totalRow->addWidget(total);
        totalRow->addWidget(Style::label(FixedTexts::kTotalProducts, Style::Text::Caption, Style::Color::Secondary));
        totalRow->addStretch(1);
        totalRow->setContentsMargins(0, 0, 0, 4);
        // The cast holds because the constructor created this layout as a QVBoxLayout.
        static_cast<QVBoxLayout *>(layout)->addLayout(totalRow);

        auto *cards = new QWidget;
        auto *grid = new AdaptiveGridLayout(130, 10, cards);
        for (const StatusEntry &entry : sourceStats_)
            grid->addWidget(new StatusCard(entry));
        layout->addWidget(cards);
    } else if (error_) {
        auto *label = Style::label(*error_, Style::Text::Caption, Style::Color::Red);
        label->setObjectName(QStringLiteral("error"));
        label->setWordWrap(true);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(label);
    } else if (isLoading_) {
        layout->addWidget(
            Style::label(env_.l10n.t(QStringLiteral("status.loading")), Style::Text::Body, Style::Color::Secondary));
    } else {
        layout->addWidget(
            Style::label(env_.l10n.t(QStringLiteral("status.no_data")), Style::Text::Body, Style::Color::Secondary));
        auto *hint = Style::label(env_.l10n.t(QStringLiteral("status.empty_hint")), Style::Text::Caption,
                                  Style::Color::Secondary);
        hint->setWordWrap(true);
        layout->addWidget(hint);
    }
}

void StatusView::renderChannels()
{
    for (size_t i = 0; i < statusChannels().size(); ++i)
        renderChannel(i);
}

void StatusView::renderChannel(size_t index)
{
    // The cast holds because the constructor gave every channel body a QVBoxLayout.
    auto *column = static_cast<QVBoxLayout *>(channelBodies_[index]->layout());
    clearLayout(column);
    const auto found = platformStats_.find(QString::fromLatin1(statusChannels()[index].key));
    // A key that is missing (no successful load yet) and an empty list (a failed or empty table)
    // both show no data.
    if (found == platformStats_.end() || found->second.empty()) {
        column->addWidget(
            Style::label(env_.l10n.t(QStringLiteral("status.no_data")), Style::Text::Caption, Style::Color::Secondary));
        column->addStretch(1);
        return;
    }
    for (const StatusEntry &entry : found->second) {
        auto *row = new QHBoxLayout;
        row->setSpacing(6);
        row->addWidget(new ColorDot(8, Style::color(entry.color))); // in front of a channel row
        row->addWidget(Style::label(entry.label, Style::Text::Caption, Style::Color::Secondary));
        row->addStretch(1);
        auto *count = Style::label(QString::number(entry.count), Style::Text::Body);
        count->setFont(Style::systemFont(13, QFont::Bold));
        row->addWidget(count);
        column->addLayout(row);
    }
    column->addStretch(1); // rows stay at the top when a neighbouring box is taller
}

} // namespace zd
