#include "agent/TodoStore.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace zd {
namespace {

TEST(TodoStore, ListIsReplacedWholeAndShownWhileNotEmpty)
{
    TodoStore store;
    QSignalSpy changed(&store, &TodoStore::changed);
    EXPECT_FALSE(store.isVisible());

    const QList<TodoItem> plan{{QStringLiteral("1"), QStringLiteral("Count products"), QStringLiteral("completed")},
                               {QStringLiteral("2"), QString(), QStringLiteral("done")}};
    store.update(plan);
    EXPECT_EQ(store.todos(), plan);
    EXPECT_TRUE(store.isVisible());

    store.update({{QStringLiteral("3"), QStringLiteral("Upload"), QStringLiteral("pending")}});
    EXPECT_EQ(store.todos().size(), 1);

    store.update({});
    EXPECT_TRUE(store.todos().isEmpty());
    EXPECT_FALSE(store.isVisible());
    EXPECT_EQ(changed.count(), 3);
}

} // namespace
} // namespace zd
