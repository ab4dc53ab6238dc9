/*
 * A modal dialog that benchmarks a prompt router. runBench copies the cases onto a thread-pool
 * task, which times the router on each prompt and compares expected and actual kind labels. It
 * posts each BenchResult back through a ThreadRelay to add, then signals the end through finish.
 * Results live in results_, which the Rows model reads by reference and ResultDelegate draws as a
 * mark, prompt and detail line. redraw recomputes the pass rate and total latency from results_,
 * and filterRows hides passed rows on request.
 */
#include "gui/chat/BenchView.h"

#include "agent/IntentRouter.h"
#include "core/ThreadRelay.h"
#include "gui/FixedTexts.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QShortcut>
#include <QThreadPool>
#include <QUuid>
#include <QVBoxLayout>
#include <QAbstractListModel>

#include <chrono>
#include <cmath>

namespace zd {

namespace {

// A missing label stands for "no match" in the detail line.
QString labelText(const std::optional<QString> &label)
{
    return label.value_or(FixedTexts::kBenchNoMatch);
}

// A result's row: the mark in a column 18 wide, the prompt in a monospaced face, the detail
// line under it in the secondary colour; 2 above and below, 4 between rows.
class ResultDelegate : public QStyledItemDelegate {
public:
    explicit ResultDelegate(QObject *parent) : QStyledItemDelegate(parent)
    {
        // The monospaced caption face, enlarged to the body text's pixel size.
        prompt_ = Style::font(Style::Text::CaptionMono);
        prompt_.setPixelSize(Style::font(Style::Text::Body).pixelSize());
    }

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        // 2 above, the prompt line, a 1-pixel gap, the detail line, 2 below and 4 between rows.
        // Every row returns the same height, which makes setUniformItemSizes valid.
        return {0, 2 + QFontMetrics(prompt_).height() + 1 + QFontMetrics(detail_).height() + 2 + 4};
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // The top 2 and the bottom 6 (2 padding plus 4 spacing) match sizeHint.
        const QRect area = option.rect.adjusted(0, 2, 0, -6);
        const int promptHeight = QFontMetrics(prompt_).height();
        // Saved and restored so the fonts and pens set here do not carry over to the next row.
        painter->save();
        painter->setFont(Style::font(Style::Text::Body));
        painter->setPen(option.palette.color(QPalette::Text));
        // The mark shares the prompt line's height, so both centre on the same baseline.
        painter->drawText(QRect(area.left(), area.top(), kMarkWidth, promptHeight), Qt::AlignLeft | Qt::AlignVCenter,
                          index.data(kMarkRole).toString());
        const QRect texts = area.adjusted(kMarkWidth, 0, 0, 0);
        painter->setFont(prompt_);
        painter->drawText(QRect(texts.left(), texts.top(), texts.width(), promptHeight),
                          Qt::AlignLeft | Qt::AlignVCenter, index.data(Qt::DisplayRole).toString());
        painter->setFont(detail_);
        painter->setPen(Style::color(Style::Color::Secondary));
        // The detail line sits 1 pixel under the prompt line, in the caption font.
        painter->drawText(
            QRect(texts.left(), texts.top() + promptHeight + 1, texts.width(), QFontMetrics(detail_).height()),
            Qt::AlignLeft | Qt::AlignVCenter, index.data(kDetailRole).toString());
        painter->restore();
    }

    static constexpr int kMarkRole = Qt::UserRole + 1;
    static constexpr int kDetailRole = Qt::UserRole + 2;

private:
    static constexpr int kMarkWidth = 18;
    QFont prompt_;
    QFont detail_ = Style::font(Style::Text::Caption);
};

} // namespace

// The results as a list model: appending a result is one inserted row, drawn when it scrolls
// into view, so a run costs the list little more than the router does.
class BenchView::Rows : public QAbstractListModel {
public:
    // Reads the dialog's results_ by reference; every change to that list must go through appended
    // or reset so the view hears of it.
    explicit Rows(const QList<BenchResult> &results, QObject *parent) : QAbstractListModel(parent), results_(results) {}

    // A flat list: any valid parent has no children.
    int rowCount(const QModelIndex &parent) const override { return parent.isValid() ? 0 : int(results_.size()); }

    QVariant data(const QModelIndex &index, int role) const override
    {
        // Guards against rows the view may still ask for after a reset shrank the list.
        if (!index.isValid() || index.row() >= results_.size())
            return {};
        const BenchResult &result = results_[index.row()];
        switch (role) {
        case Qt::DisplayRole:
            return result.prompt;
        case ResultDelegate::kMarkRole:
            return result.passed ? FixedTexts::kBenchPassedMark : FixedTexts::kBenchFailedMark;
        case ResultDelegate::kDetailRole:
            return benchDetailLine(result);
        default:
            return {};
        }
    }

    // The last result was appended.
    void appended()
    {
        // Announces only the last element, so it must follow exactly one append.
        const int row = int(results_.size()) - 1;
        beginInsertRows({}, row, row);
        endInsertRows();
    }
    // `replace` changes the results wholesale.
    void reset(const std::function<void()> &replace)
    {
        // replace runs between the reset brackets, so the view never reads a half-changed list.
        beginResetModel();
        replace();
        endResetModel();
    }

private:
    const QList<BenchResult> &results_;
};

QString benchDetailLine(const BenchResult &result)
{
    // Shows expected and actual labels, then latency in microseconds.
    return FixedTexts::fill(FixedTexts::kBenchDetail, labelText(result.expectedKindLabel),
                            labelText(result.actualKindLabel), QString::number(result.latencyMicros));
}

bool benchCasePassed(const std::optional<QString> &expected, const std::optional<QString> &actual)
{
    // Two missing labels also count as a pass, which is how a case that should match nothing
    // succeeds.
    return expected == actual;
}

BenchPassRate benchPassRate(int passed, int total)
{
    // Rounded to the nearest whole percent, with zero cases giving 0. For example, 17 of 19 is
    // 89.47, giving 89 and red; 18 of 19 gives 95 and orange; 199 of 200 rounds 99.5 to 100 and
    // shows green.
    const int percent = total > 0 ? int(std::round(double(passed) * 100.0 / double(total))) : 0;
    const Style::Color color = percent == 100 ? Style::Color::Green
                               : percent < 90 ? Style::Color::Red
                                              : Style::Color::Orange;
    return {percent, color};
}

std::optional<QString> builtInRouterLabel(const QString &prompt)
{
    // Matches the prompt with the "en" language and answers the match's kind label, or nothing.
    const std::optional<ZadodeduvMacroMatch> match = zadodeduvMiniMacroMatch(prompt, QStringLiteral("en"));
    return match ? std::optional(match->kindLabel()) : std::nullopt;
}

BenchView::BenchView(QWidget *parent, QList<RouterBenchCase> cases, BenchRouter router)
    : QDialog(parent), cases_(std::move(cases)), router_(std::move(router)),
      relay_(std::make_shared<ThreadRelay<BenchView>>(this))
{
    setWindowModality(Qt::WindowModal);
    setWindowTitle(FixedTexts::kBenchTitle);
    setMinimumSize(720, 480);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);

    auto *header = new QHBoxLayout;
    QLabel *title = Style::label(FixedTexts::kBenchTitle, Style::Text::Title2, std::nullopt, this);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    header->addWidget(title);
    header->addStretch(1);
    close_ = new QPushButton(FixedTexts::kBenchClose, this);
    // Not auto-default, so Enter in the dialog presses neither button.
    close_->setAutoDefault(false);
    header->addWidget(close_);
    column->addLayout(header);
    column->addSpacing(4);

    // Cases with no expected label are the ones that should match nothing; the description reports
    // their count.
    int negatives = 0;
    for (const RouterBenchCase &c : cases_)
        negatives += c.expectedKindLabel ? 0 : 1;
    description_ = Style::label(
        FixedTexts::fill(FixedTexts::kBenchDescription, QString::number(cases_.size()), QString::number(negatives)),
        Style::Text::Callout, Style::Color::Secondary, this);
    description_->setWordWrap(true);
    column->addWidget(description_);

    auto *controls = new QHBoxLayout;
    controls->setSpacing(12);
    run_ = new QPushButton(FixedTexts::kBenchRun, this);
    run_->setAutoDefault(false);
    run_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    controls->addWidget(run_);
    passRate_ = Style::label(QString(), Style::Text::Body, std::nullopt, this);
    QFont strong = passRate_->font();
    strong.setBold(true);
    passRate_->setFont(strong);
    controls->addWidget(passRate_);
    controls->addSpacing(4); // 16 between the two texts
    total_ = Style::label(QString(), Style::Text::Body, Style::Color::Secondary, this);
    controls->addWidget(total_);
    controls->addStretch(1);
    onlyFailures_ = new QCheckBox(FixedTexts::kBenchOnlyFailures, this);
    onlyFailures_->setFont(Style::font(Style::Text::Caption));
    controls->addWidget(onlyFailures_);
    column->addLayout(controls);

    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    column->addWidget(divider);

    rows_ = new Rows(results_, this);
    list_ = new QListView(this);
    list_->setModel(rows_);
    list_->setItemDelegate(new ResultDelegate(list_));
    // Valid because the delegate gives every row the same height.
    list_->setUniformItemSizes(true);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setFocusPolicy(Qt::NoFocus);
    list_->setFrameShape(QFrame::NoFrame);
    list_->viewport()->setAutoFillBackground(false);
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setMinimumHeight(320);
    column->addWidget(list_, 1);

    connect(close_, &QPushButton::clicked, this, &QDialog::reject);
    auto *closeKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), this);
    connect(closeKey, &QShortcut::activated, this, &QDialog::reject);
    connect(run_, &QPushButton::clicked, this, &BenchView::runBench);
    connect(onlyFailures_, &QCheckBox::toggled, this, &BenchView::filterRows);
    // Sets the idle look: description shown, counters and filter hidden.
    redraw();
}

BenchView::~BenchView()
{
    // A run still going ends at its next case; what it still hands over is dropped.
    stop_.request_stop();
    relay_->detach();
}

void BenchView::runBench()
{
    // A second run cannot start until finish clears the flag.
    if (running_)
        return;
    running_ = true;
    // Old results are cleared inside a model reset before the worker starts appending.
    rows_->reset([this] { results_.clear(); });
    totalLatencyMs_ = 0;
    redraw();

    // The task captures copies of the cases and router, the shared relay and a stop token, so it
    // touches the dialog only through relay posts.
    QThreadPool::globalInstance()->start([cases = cases_, router = router_, relay = relay_, stop = stop_.get_token()] {
        for (const RouterBenchCase &c : cases) {
            // Checked only between cases, so a router call in progress always completes.
            if (stop.stop_requested())
                return;
            const auto start = std::chrono::steady_clock::now();
            const std::optional<QString> actual = router(c.prompt);
            const auto end = std::chrono::steady_clock::now();
            BenchResult result;
            result.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
            result.prompt = c.prompt;
            result.expectedKindLabel = c.expectedKindLabel;
            result.actualKindLabel = actual;
            // Nanoseconds divided by 1000, truncating to whole microseconds.
            result.latencyMicros = std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count() / 1000;
            result.passed = benchCasePassed(c.expectedKindLabel, actual);
            relay->post([result](BenchView &view) { view.add(result); });
        }
        // Skipped when the loop returns on a stop request, so finish never runs in that case.
        relay->post([](BenchView &view) { view.finish(); });
    });
}

void BenchView::add(const BenchResult &result)
{
    results_ << result;
    rows_->appended();
    // A new passing row is hidden immediately while the failures-only filter is on.
    list_->setRowHidden(int(results_.size()) - 1, onlyFailures_->isChecked() && result.passed);
    // Each result is truncated to whole milliseconds before summing; three results of 1999 µs add
    // 3 ms.
    totalLatencyMs_ += result.latencyMicros / 1000;
    redraw();
    emit resultAdded();
}

void BenchView::finish()
{
    running_ = false;
    redraw();
    emit runFinished();
}

void BenchView::redraw()
{
    // The description shows only before the first run starts.
    description_->setVisible(results_.isEmpty() && !running_);
    run_->setText(running_ ? FixedTexts::kBenchRunning : FixedTexts::kBenchRun);
    run_->setEnabled(!running_);
    const bool any = !results_.isEmpty();
    passRate_->setVisible(any);
    total_->setVisible(any);
    onlyFailures_->setVisible(any);
    // With no results there is no rate to compute, so the labels stay hidden.
    if (!any)
        return;
    int passed = 0;
    for (const BenchResult &result : results_)
        passed += result.passed ? 1 : 0;
    // The rate counts every result, including rows hidden by the filter.
    const BenchPassRate rate = benchPassRate(passed, int(results_.size()));
    passRate_->setText(FixedTexts::fill(FixedTexts::kBenchPassRate, QString::number(passed),
                                        QString::number(results_.size()), QString::number(rate.percent)));
    Style::setTextColor(passRate_, Style::color(rate.color));
    total_->setText(FixedTexts::fill(FixedTexts::kBenchTotal, QString::number(totalLatencyMs_)));
}

void BenchView::filterRows()
{
    const bool onlyFailures = onlyFailures_->isChecked();
    // Re-applies the filter to every row whenever the checkbox changes.
    for (qsizetype i = 0; i < results_.size(); ++i)
        list_->setRowHidden(int(i), onlyFailures && results_[i].passed);
}

// Returns the results in list order, skipping the rows the filter hides.
QList<BenchResult> BenchView::shownResults() const
{
    QList<BenchResult> shown;
    for (qsizetype i = 0; i < results_.size(); ++i)
        if (!list_->isRowHidden(int(i)))
            shown << results_[i];
    return shown;
}

} // namespace zd
