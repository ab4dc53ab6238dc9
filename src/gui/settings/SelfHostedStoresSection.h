#pragma once

#include "selfhosted/SelfHostedTargetStore.h"

#include <QGroupBox>
#include <QList>
#include <QPointer>

class QPushButton;
class QVBoxLayout;

namespace zd {

class AddSelfHostedStoreSheet;
class SelfHostedTargetRow;

// The Settings group of the self-hosted store connections: a caption, one row per connection
// (or a line saying there is none), and the button that opens the add form. It acts on the
// store at once and is not part of the Settings screen's Save.
class SelfHostedStoresSection : public QGroupBox {
    Q_OBJECT
public:
    explicit SelfHostedStoresSection(SelfHostedTargetStore &store, QWidget *parent = nullptr);

    // In the store's order.
    QList<SelfHostedTargetRow *> rows() const { return rows_; }
    QPushButton *addButton() const { return add_; }
    void openAddSheet();
    // The add form while it is open.
    AddSelfHostedStoreSheet *addSheet() const { return addSheet_; }

private:
    // Keeps the row of each connection that stays (an open sheet lives on with it), drops the
    // rows of removed ones and adds the new ones, in the store's order.
    void syncRows();

    SelfHostedTargetStore &store_;
    QWidget *empty_ = nullptr;
    QVBoxLayout *rowsLayout_ = nullptr;
    QList<SelfHostedTargetRow *> rows_;
    QPushButton *add_ = nullptr;
    QPointer<AddSelfHostedStoreSheet> addSheet_;
};

} // namespace zd
