/*
 * Draws the store's conversations as rows. Each row is a flat select button that holds a title
 * label and a count label, next to a trash button. render recreates the row widgets only when the
 * list of ids differs from shownIds_, then restyles every row through renderRow. renderRow finds a
 * row's labels again by their object names. Clicks call the store directly for new, select and
 * delete, and the store's change signals call render again. retranslate empties shownIds_, so the
 * render that follows rebuilds every row.
 */
#include "gui/chat/ConversationSidebar.h"

#include "agent/ConversationStore.h"
#include "core/l10n/L10n.h"
#include "gui/FixedTexts.h"
#include "gui/widgets/Icons.h"
#include "gui/widgets/Style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace zd {

namespace {

// The parts of a row, found again by name when it is redrawn.
const QString kSelect = QStringLiteral("select");
const QString kDelete = QStringLiteral("delete");
const QString kTitle = QStringLiteral("title");
const QString kCount = QStringLiteral("count");

} // namespace

ConversationSidebar::ConversationSidebar(ConversationStore &store, L10n &l10n, QWidget *parent)
    : QWidget(parent), store_(store), l10n_(l10n)
{
    // The fixed width lets renderRow elide titles against kWidth without waiting for a layout
    // pass.
    setFixedWidth(kWidth);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    newChat_ = new QPushButton(this);
    newChat_->setIcon(Icons::symbol(QStringLiteral("plus"), palette().color(QPalette::ButtonText)));
    newChat_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(newChat_, &QPushButton::clicked, this, [this] { store_.newConversation(); });
    auto *buttonBox = new QVBoxLayout;
    buttonBox->setContentsMargins(8, 8, 8, 8);
    buttonBox->addWidget(newChat_);
    column->addLayout(buttonBox);

    list_ = new QListWidget(this);
    list_->setFrameShape(QFrame::NoFrame);
    // Items are never selected; renderRow marks the open conversation by the title's weight and
    // colour, and clicks go to the row's own buttons.
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setFocusPolicy(Qt::NoFocus);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setStyleSheet(QStringLiteral("QListWidget { background: transparent; }"));
    column->addWidget(list_, 1);

    connect(&store_, &ConversationStore::conversationsChanged, this, &ConversationSidebar::render);
    connect(&store_, &ConversationStore::activeConversationChanged, this, &ConversationSidebar::render);
    connect(&l10n_, &L10n::langChanged, this, &ConversationSidebar::retranslate);
    retranslate();
}

void ConversationSidebar::retranslate()
{
    newChat_->setText(l10n_.t(QStringLiteral("chat.new")));
    shownIds_.clear(); // the counts' word changes in every row
    render();
}

void ConversationSidebar::render()
{
    QStringList ids;
    for (const LocalConversation &c : store_.conversations())
        ids << c.id;
    // Rows are recreated only when the ids or their order change; a changed title or count keeps
    // the widgets. Example: [a, b] becoming [c, a, b] rebuilds all three rows, while a retitled b
    // reuses them.
    if (ids != shownIds_) {
        list_->clear();
        for (const QString &id : ids) {
            auto *item = new QListWidgetItem(list_);
            QWidget *row = makeRow(id);
            // The item's height is taken from the row widget, because setItemWidget does not size
            // the item.
            item->setSizeHint(row->sizeHint());
            list_->setItemWidget(item, row);
        }
        shownIds_ = ids;
    }
    // Every row is restyled on each call, since the open conversation, titles and counts change
    // without the ids changing.
    for (int i = 0; i < list_->count(); ++i)
        renderRow(i);
}

// The buttons capture the conversation id rather than the row index, so a click acts on that
// conversation wherever its row stands.
QWidget *ConversationSidebar::makeRow(const QString &id)
{
    auto *row = new QWidget;
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(8, 2, 8, 2);
    auto *select = new QPushButton(row);
    select->setObjectName(kSelect);
    select->setFlat(true);
    select->setCursor(Qt::PointingHandCursor);
    select->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The labels sit in a layout inside the button, which makes the whole title and count block
    // one click target.
    auto *label = new QVBoxLayout(select);
    label->setContentsMargins(4, 4, 4, 4);
    label->setSpacing(2);
    auto *title = Style::label(QString(), Style::Text::Caption, std::nullopt, select);
    title->setObjectName(kTitle);
    title->setTextFormat(Qt::PlainText);
    auto *count = Style::label(QString(), Style::Text::Caption2, Style::Color::Secondary, select);
    count->setObjectName(kCount);
    label->addWidget(title);
    label->addWidget(count);
    // The button does not grow to fit its child layout by itself, so its minimum height is taken
    // from the two labels.
    select->setMinimumHeight(label->sizeHint().height());
    connect(select, &QPushButton::clicked, this, [this, id] { store_.setActiveConversationId(id); });
    line->addWidget(select, 1);

    auto *remove = new QPushButton(row);
    remove->setObjectName(kDelete);
    remove->setFlat(true);
    remove->setIcon(Icons::symbol(QStringLiteral("trash"), Style::blend(Style::color(Style::Color::Secondary),
                                                                        palette().color(QPalette::Window), 0.5)));
    remove->setIconSize(QSize(12, 12));
    remove->setFixedSize(22, 22);
    // Deletion happens at once, with no confirmation step.
    connect(remove, &QPushButton::clicked, this, [this, id] { store_.deleteConversation(id); });
    line->addWidget(remove);
    return row;
}

void ConversationSidebar::renderRow(int index)
{
    // Row i is taken to show conversations()[i]. render keeps this true by building rows from that
    // same list, in the same order, just before restyling.
    const LocalConversation &c = store_.conversations().at(index);
    const bool open = store_.activeConversationId() == c.id;
    QWidget *row = list_->itemWidget(list_->item(index));
    auto *title = row->findChild<QLabel *>(kTitle);
    auto *count = row->findChild<QLabel *>(kCount);
    QFont font = Style::font(Style::Text::Caption);
    font.setWeight(open ? QFont::DemiBold : QFont::Normal);
    title->setFont(font);
    // Titles are elided to kWidth − 60, which is 140 pixels for the 200-wide sidebar. Newlines
    // become spaces first, so a title always stays on one line.
    const int width = kWidth - 60;
    title->setText(title->fontMetrics().elidedText(QString(c.title).replace(QLatin1Char('\n'), QLatin1Char(' ')),
                                                   Qt::ElideRight, width));
    const qsizetype messages = c.messages.size();
    // A count of exactly 1 takes the singular word; every other count, 0 included, takes the
    // plural.
    count->setText(FixedTexts::fill(
        FixedTexts::kMessageCount, QString::number(messages),
        l10n_.t(messages == 1 ? QStringLiteral("chat.message_count_one") : QStringLiteral("chat.messages_count"))));
    // The count keeps its own secondary colour.
    Style::setTextColor(title, open ? palette().color(QPalette::WindowText) : Style::color(Style::Color::Secondary));
}

// The button is found by object name inside the row; the result is null when the item carries no
// row widget.
QPushButton *ConversationSidebar::selectButton(int index) const
{
    QWidget *row = list_->itemWidget(list_->item(index));
    return row ? row->findChild<QPushButton *>(kSelect) : nullptr;
}

// Found the same way as selectButton, by the delete button's object name.
QPushButton *ConversationSidebar::deleteButton(int index) const
{
    QWidget *row = list_->itemWidget(list_->item(index));
    return row ? row->findChild<QPushButton *>(kDelete) : nullptr;
}

} // namespace zd
