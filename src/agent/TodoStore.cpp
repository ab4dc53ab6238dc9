#include "agent/TodoStore.h"

#include "core/AppThread.h"

namespace zd {

TodoStore::TodoStore(QObject *parent) : QObject(parent) {}

TodoStore &TodoStore::shared()
{
    // todo_write may ask first, from a worker.
    static TodoStore *store = onApplicationThread(new TodoStore);
    return *store;
}

void TodoStore::update(const QList<TodoItem> &todos)
{
    todos_ = todos;
    visible_ = !todos_.isEmpty();
    emit changed();
}

} // namespace zd
