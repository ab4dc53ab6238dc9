#pragma once

#include <QCoreApplication>
#include <QObject>
#include <QThread>

namespace zd {

// For the shared instances of GUI-thread services that a worker may ask for first (a tool
// reaching a store): the object goes to the application's thread, where its signals are
// emitted and the screens listen.
template <typename T> T *onApplicationThread(T *object)
{
    if (QCoreApplication *app = QCoreApplication::instance(); app && object->thread() != app->thread())
        object->moveToThread(app->thread());
    return object;
}

} // namespace zd
