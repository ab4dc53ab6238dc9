#include "agent/TodoStore.h"

#include <QCoreApplication>
#include <QThread>

namespace zd {

TodoStore::TodoStore(QObject *parent) : QObject(parent) {}

TodoStore &TodoStore::shared()
{
    static TodoStore *store = [] {
        auto *created = new TodoStore;
        if (QCoreApplication *app = QCoreApplication::instance(); app && created->thread() != app->thread())
            created->moveToThread(app->thread());
        return created;
    }();
    return *store;
}

void TodoStore::update(const QList<TodoItem> &todos)
{
    todos_ = todos;
    visible_ = !todos_.isEmpty();
    emit changed();
}

} // namespace zd
