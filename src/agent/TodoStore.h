#pragma once

#include <QList>
#include <QObject>
#include <QString>

namespace zd {

// One step of the agent's plan, as the todo_write tool built it.
struct TodoItem {
    QString id;      // a new UUID for every item of every call
    QString content; // empty when the model gave none
    QString status;  // "pending", "in_progress" or "completed" by convention; any text is kept

    bool operator==(const TodoItem &) const = default;
};

// The agent's current to-do list, in memory only, shown by the chat screen's to-do panel. The
// list belongs to the process, not to a conversation.
//
// GUI thread only: the todo_write tool hands its list over to that thread.
class TodoStore : public QObject {
    Q_OBJECT
public:
    explicit TodoStore(QObject *parent = nullptr);
    // The program's store, on the application's thread whichever thread asks first.
    static TodoStore &shared();

    const QList<TodoItem> &todos() const { return todos_; }
    // Whether the panel shows: the last list was not empty.
    bool isVisible() const { return visible_; }

    // Replaces the list whole (no merge by id).
    void update(const QList<TodoItem> &todos);

signals:
    void changed();

private:
    QList<TodoItem> todos_;
    bool visible_ = false;
};

} // namespace zd
