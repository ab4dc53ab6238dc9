#include "gui/widgets/PageWheel.h"

#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QVariant>
#include <QWheelEvent>
#include <QWidget>

namespace zd::PageWheel {

namespace {

const char *const kPageMark = "zd.scrollOverFields";

// The picker or number field a wheel event sent to `receiver` would change: the receiver
// itself, or the field whose part it is (a spin box's editor). Never crosses a window's edge,
// so an open picker's list, a window of its own, is none.
QWidget *fieldOf(QObject *receiver)
{
    for (auto *widget = qobject_cast<QWidget *>(receiver); widget; widget = widget->parentWidget()) {
        if (qobject_cast<QComboBox *>(widget) || qobject_cast<QAbstractSpinBox *>(widget))
            return widget;
        if (widget->isWindow())
            return nullptr;
    }
    return nullptr;
}

bool onMarkedPage(const QWidget *field)
{
    for (const QWidget *widget = field; widget; widget = widget->parentWidget()) {
        if (widget->property(kPageMark).toBool())
            return true;
    }
    return false;
}

// The nearest scroll area around `field` in its own window.
QAbstractScrollArea *scrollAreaAround(const QWidget *field)
{
    for (QWidget *widget = field->parentWidget(); widget; widget = widget->parentWidget()) {
        if (auto *area = qobject_cast<QAbstractScrollArea *>(widget))
            return area;
        if (widget->isWindow())
            return nullptr;
    }
    return nullptr;
}

// Sees every wheel event of the application before its receiver does: one over a field of a
// marked page goes to the scroll area instead. An application-wide filter also covers the
// fields a page adds after it was marked (rows built anew, sections filled later).
class WheelToPage : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Wheel)
            return false;
        QWidget *field = fieldOf(watched);
        if (!field || !onMarkedPage(field))
            return false;
        auto *wheel = static_cast<QWheelEvent *>(event);
        if (QAbstractScrollArea *area = scrollAreaAround(field)) {
            QWidget *viewport = area->viewport();
            QWheelEvent passed(viewport->mapFromGlobal(wheel->globalPosition()), wheel->globalPosition(),
                               wheel->pixelDelta(), wheel->angleDelta(), wheel->buttons(), wheel->modifiers(),
                               wheel->phase(), wheel->inverted(), wheel->source(), wheel->pointingDevice());
            QCoreApplication::sendEvent(viewport, &passed);
        }
        wheel->accept();
        return true;
    }
};

} // namespace

void scrollOverFields(QWidget *page)
{
    static WheelToPage *const filter = [] {
        QCoreApplication *app = QCoreApplication::instance();
        auto *made = new WheelToPage(app);
        app->installEventFilter(made);
        return made;
    }();
    Q_UNUSED(filter);
    page->setProperty(kPageMark, true);
}

} // namespace zd::PageWheel
