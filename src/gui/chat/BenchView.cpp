#include "gui/chat/BenchView.h"

#include "agent/IntentRouter.h"
#include "core/ThreadRelay.h"
#include "gui/FixedTexts.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QThreadPool>
#include <QUuid>
#include <QVBoxLayout>

#include <chrono>
#include <cmath>

namespace zd {

namespace {

QString labelText(const std::optional<QString> &label)
{
    return label.value_or(FixedTexts::kBenchNoMatch);
}

QWidget *resultRow(const BenchResult &result, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 2, 0, 2);
    line->setSpacing(0);
    QLabel *mark = Style::label(result.passed ? FixedTexts::kBenchPassedMark : FixedTexts::kBenchFailedMark,
                                Style::Text::Body, std::nullopt, row);
    mark->setFixedWidth(18);
    line->addWidget(mark, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(1);
    QLabel *prompt = Style::label(result.prompt, Style::Text::Body, std::nullopt, row);
    QFont mono = Style::font(Style::Text::CaptionMono);
    mono.setPixelSize(Style::font(Style::Text::Body).pixelSize());
    prompt->setFont(mono);
    texts->addWidget(prompt);
    texts->addWidget(Style::label(FixedTexts::fill(FixedTexts::kBenchDetail, labelText(result.expectedKindLabel),
                                                   labelText(result.actualKindLabel),
                                                   QString::number(result.latencyMicros)),
                                  Style::Text::Caption, Style::Color::Secondary, row));
    line->addLayout(texts, 1);
    return row;
}

} // namespace

bool benchCasePassed(const std::optional<QString> &expected, const std::optional<QString> &actual)
{
    return expected == actual;
}

BenchPassRate benchPassRate(int passed, int total)
{
    const int percent = total > 0 ? int(std::round(double(passed) * 100.0 / double(total))) : 0;
    const Style::Color color = percent == 100 ? Style::Color::Green
                               : percent < 90 ? Style::Color::Red
                                              : Style::Color::Orange;
    return {percent, color};
}

std::optional<QString> builtInRouterLabel(const QString &prompt)
{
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
    close_->setAutoDefault(false);
    header->addWidget(close_);
    column->addLayout(header);
    column->addSpacing(4);

    int negatives = 0;
    for (const RouterBenchCase &c : cases_)
        negatives += c.expectedKindLabel ? 0 : 1;
    description_ = Style::label(FixedTexts::fill(FixedTexts::kBenchDescription, QString::number(cases_.size()),
                                                 QString::number(negatives)),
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

    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setMinimumHeight(320);
    rows_ = new QWidget;
    rowsLayout_ = new QVBoxLayout(rows_);
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(4);
    rowsLayout_->addStretch(1);
    scroll->setWidget(rows_);
    column->addWidget(scroll, 1);

    connect(close_, &QPushButton::clicked, this, &QDialog::reject);
    auto *closeKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), this);
    connect(closeKey, &QShortcut::activated, this, &QDialog::reject);
    connect(run_, &QPushButton::clicked, this, &BenchView::runBench);
    connect(onlyFailures_, &QCheckBox::toggled, this, &BenchView::filterRows);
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
    if (running_)
        return;
    running_ = true;
    results_.clear();
    totalLatencyMs_ = 0;
    qDeleteAll(rowWidgets_);
    rowWidgets_.clear();
    redraw();

    QThreadPool::globalInstance()->start(
        [cases = cases_, router = router_, relay = relay_, stop = stop_.get_token()] {
            for (const RouterBenchCase &c : cases) {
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
                result.latencyMicros = std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count() / 1000;
                result.passed = benchCasePassed(c.expectedKindLabel, actual);
                relay->post([result](BenchView &view) { view.add(result); });
            }
            relay->post([](BenchView &view) { view.finish(); });
        });
}

void BenchView::add(const BenchResult &result)
{
    results_ << result;
    totalLatencyMs_ += result.latencyMicros / 1000;
    QWidget *row = resultRow(result, rows_);
    row->setVisible(!(onlyFailures_->isChecked() && result.passed));
    rowsLayout_->insertWidget(rowsLayout_->count() - 1, row);
    rowWidgets_ << row;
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
    description_->setVisible(results_.isEmpty() && !running_);
    run_->setText(running_ ? FixedTexts::kBenchRunning : FixedTexts::kBenchRun);
    run_->setEnabled(!running_);
    const bool any = !results_.isEmpty();
    passRate_->setVisible(any);
    total_->setVisible(any);
    onlyFailures_->setVisible(any);
    if (!any)
        return;
    int passed = 0;
    for (const BenchResult &result : results_)
        passed += result.passed ? 1 : 0;
    const BenchPassRate rate = benchPassRate(passed, int(results_.size()));
    passRate_->setText(FixedTexts::fill(FixedTexts::kBenchPassRate, QString::number(passed),
                                        QString::number(results_.size()), QString::number(rate.percent)));
    Style::setTextColor(passRate_, Style::color(rate.color));
    total_->setText(FixedTexts::fill(FixedTexts::kBenchTotal, QString::number(totalLatencyMs_)));
}

void BenchView::filterRows()
{
    const bool onlyFailures = onlyFailures_->isChecked();
    for (qsizetype i = 0; i < rowWidgets_.size(); ++i)
        rowWidgets_[i]->setVisible(!(onlyFailures && results_[i].passed));
}

QList<BenchResult> BenchView::shownResults() const
{
    QList<BenchResult> shown;
    for (const BenchResult &result : results_)
        if (!(onlyFailures_->isChecked() && result.passed))
            shown << result;
    return shown;
}

} // namespace zd
