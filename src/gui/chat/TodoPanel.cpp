#include "gui/chat/TodoPanel.h"

#include "agent/TodoStore.h"
#include "core/l10n/L10n.h"
#include "gui/FixedTexts.h"
#include "gui/widgets/Icons.h"
#include "gui/widgets/Style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace zd {

namespace {

// Any status other than these two is drawn as pending: an empty circle in the secondary colour.
const QString kCompleted = QStringLiteral("completed");
const QString kInProgress = QStringLiteral("in_progress");
// Insets of 16 on both sides and 4 at the bottom, none at the top.
constexpr int kOuterInset = 16;
constexpr int kBottomInset = 4;

} // namespace

TodoPanel::TodoPanel(TodoStore &todos, L10n &l10n, QWidget *parent) : QWidget(parent), todos_(todos), l10n_(l10n)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(kOuterInset, 0, kOuterInset, kBottomInset);
    box_ = new QWidget(this);
    outer->addWidget(box_);
    auto *column = new QVBoxLayout(box_);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(4);
    auto *header = new QHBoxLayout;
    QFont headerFont = Style::font(Style::Text::Caption);
    headerFont.setWeight(QFont::DemiBold);
    header_ = new QLabel(box_);
    header_->setFont(headerFont);
    progress_ = Style::label(QString(), Style::Text::Caption2, Style::Color::Secondary, box_);
    header->addWidget(header_);
    header->addStretch(1);
    header->addWidget(progress_);
    column->addLayout(header);
    items_ = new QVBoxLayout;
    items_->setSpacing(4);
    column->addLayout(items_);

    connect(&todos_, &TodoStore::changed, this, &TodoPanel::render);
    connect(&l10n_, &L10n::langChanged, this, &TodoPanel::render);
    render();
}

// "completed" gives a filled check, "in_progress" the arrows, and anything else, including an
// unknown status, an empty circle.
QString TodoPanel::symbolName(const QString &status)
{
    if (status == kCompleted)
        return QStringLiteral("checkmark.circle.fill");
    if (status == kInProgress)
        return QStringLiteral("arrow.triangle.2.circlepath");
    return QStringLiteral("circle");
}

QColor TodoPanel::symbolColor(const QString &status)
{
    if (status == kCompleted)
        return Style::color(Style::Color::Green);
    if (status == kInProgress)
        return Style::color(Style::Color::Blue);
    return Style::color(Style::Color::Secondary);
}

QString TodoPanel::progress() const
{
    return progress_->text();
}

void TodoPanel::render()
{
    const QList<TodoItem> &todos = todos_.todos();
    // Visibility is recomputed on every render, so the panel reappears by itself once items
    // arrive.
    setVisible(todos_.isVisible() && !todos.isEmpty());
    header_->setText(l10n_.t(QStringLiteral("chat.task_progress")));
    // Two completed of five items yields "2" and "5" for the progress template.
    const auto completed =
        std::count_if(todos.begin(), todos.end(), [](const TodoItem &t) { return t.status == kCompleted; });
    progress_->setText(
        FixedTexts::fill(FixedTexts::kTodoProgress, QString::number(completed), QString::number(todos.size())));

    // Deleting the old rows also removes them from items_, so the list is rebuilt from empty.
    qDeleteAll(rows_);
    rows_.clear();
    const QFont caption = Style::font(Style::Text::Caption);
    for (const TodoItem &item : todos) {
        auto *row = new QWidget(box_);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(6);
        auto *symbol = new QLabel(row);
        const int size = QFontMetrics(caption).height();
        symbol->setPixmap(Icons::symbol(symbolName(item.status), symbolColor(item.status)).pixmap(size, size));
        auto *text = new QLabel(item.content, row);
        // Plain text, so an item's content is never interpreted as rich text.
        text->setTextFormat(Qt::PlainText);
        text->setWordWrap(true);
        QFont font = caption;
        // Completed items are struck out and greyed; others keep the caption font and the default
        // colour.
        const bool done = item.status == kCompleted;
        font.setStrikeOut(done);
        text->setFont(font);
        if (done)
            Style::setTextColor(text, Style::color(Style::Color::Secondary));
        line->addWidget(symbol, 0, Qt::AlignVCenter);
        line->addWidget(text, 1);
        items_->addWidget(row);
        rows_ << row;
    }
}

void TodoPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // box_ has no background of its own; the panel paints a 10% grey rounded rectangle at box_'s
    // position beneath it.
    QColor fill = Style::color(Style::Color::Gray);
    fill.setAlphaF(0.1);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(box_->geometry()), 8, 8);
    painter.fillPath(shape, fill);
}

} // namespace zd
