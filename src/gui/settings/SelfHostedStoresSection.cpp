/*
 * Lists the store's self-hosted targets as rows, with an empty-state line when there are none and
 * an add button that opens an AddSelfHostedStoreSheet. syncRows runs at construction and on every
 * targetsChanged. It reuses existing rows by target id, creates rows for new targets, deletes rows
 * of removed targets and lays them out again in the store's order.
 */
#include "gui/settings/SelfHostedStoresSection.h"

#include "gui/FixedTexts.h"
#include "gui/settings/AddSelfHostedStoreSheet.h"
#include "gui/settings/SelfHostedTargetRow.h"
#include "gui/settings/SelfHostedTexts.h"
#include "gui/widgets/ButtonStyle.h"
#include "gui/widgets/Icons.h"
#include "gui/widgets/Style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace zd {

SelfHostedStoresSection::SelfHostedStoresSection(SelfHostedTargetStore &store, QWidget *parent)
    : QGroupBox(FixedTexts::kSelfHostedSectionTitle, parent), store_(store)
{
    setObjectName(QStringLiteral("selfHostedStores"));
    auto *column = new QVBoxLayout(this);
    column->setSpacing(8);

    auto *caption = Style::label(FixedTexts::kSelfHostedSectionCaption, Style::Text::Caption, Style::Color::Secondary);
    caption->setObjectName(QStringLiteral("caption"));
    caption->setWordWrap(true);
    column->addWidget(caption);

    empty_ = new QWidget;
    empty_->setObjectName(QStringLiteral("empty"));
    auto *emptyLine = new QHBoxLayout(empty_);
    emptyLine->setContentsMargins(0, 4, 0, 4);
    auto *tray = new QLabel;
    tray->setPixmap(Icons::symbol(QStringLiteral("tray"), Style::color(Style::Color::Secondary))
                        .pixmap(QSize(16, 16), devicePixelRatioF()));
    emptyLine->addWidget(tray);
    emptyLine->addWidget(Style::label(FixedTexts::kSelfHostedNoStores, Style::Text::Body, Style::Color::Secondary));
    emptyLine->addStretch(1);
    column->addWidget(empty_);

    rowsLayout_ = new QVBoxLayout;
    rowsLayout_->setSpacing(0);
    column->addLayout(rowsLayout_);

    add_ = new QPushButton(Icons::symbol(QStringLiteral("plus.circle.fill"), QColor(Qt::white)),
                           FixedTexts::kSelfHostedAddStore);
    add_->setObjectName(QStringLiteral("addStore"));
    ButtonStyle::prominent(add_);
    connect(add_, &QPushButton::clicked, this, &SelfHostedStoresSection::openAddSheet);
    column->addWidget(add_, 0, Qt::AlignLeft);

    connect(&store_, &SelfHostedTargetStore::targetsChanged, this, &SelfHostedStoresSection::syncRows);
    syncRows();
}

void SelfHostedStoresSection::openAddSheet()
{
    // Only one add sheet at a time: a click while addSheet_ is set does nothing.
    if (addSheet_)
        return;
    addSheet_ = new AddSelfHostedStoreSheet(store_, this);
    addSheet_->setWindowModality(Qt::WindowModal);
    addSheet_->show();
}

void SelfHostedStoresSection::syncRows()
{
    // Every row is taken out of the layout first and added back below in the store's order, so
    // reordered targets are shown in their new order.
    const QList<SelfHostedTarget> &targets = store_.targets();
    for (SelfHostedTargetRow *row : std::as_const(rows_))
        rowsLayout_->removeWidget(row);
    QList<SelfHostedTargetRow *> rows;
    for (const SelfHostedTarget &target : targets) {
        // An existing row is matched by target id. It is taken out of rows_ once reused, so each
        // old row is used at most once.
        const auto kept = std::find_if(rows_.begin(), rows_.end(),
                                       [&](SelfHostedTargetRow *row) { return row->target().id == target.id; });
        if (kept != rows_.end()) {
            (*kept)->setTarget(target);
            rows.append(*kept);
            rows_.erase(kept);
        } else {
            rows.append(new SelfHostedTargetRow(store_, target));
        }
    }
    // What is left belongs to removed connections. A row may be the one whose removal is
    // running right now, so it goes later.
    for (SelfHostedTargetRow *gone : std::as_const(rows_)) {
        // Hidden at once so it leaves the screen now; deletion waits for the event loop.
        gone->hide();
        gone->deleteLater();
    }
    rows_ = rows;
    for (SelfHostedTargetRow *row : std::as_const(rows_))
        rowsLayout_->addWidget(row);
    // The empty-state line shows only when no rows are left.
    empty_->setVisible(rows_.isEmpty());
}

} // namespace zd
