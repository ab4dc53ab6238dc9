#include "gui/widgets/Icons.h"

#include <QDir>
#include <QFile>
#include <QIconEngine>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

// The icons are Qt resources compiled into zd_gui, a static library: the linker keeps them only
// when something refers to their registration (at global scope, as the macro requires).
static void initIconResources()
{
    Q_INIT_RESOURCE(icons);
}

namespace zd {

namespace {

void ensureResources()
{
    static const bool done = [] {
        initIconResources();
        return true;
    }();
    (void)done;
}

QString resourcePath(const QString &name)
{
    return QStringLiteral(":/icons/") + name + QStringLiteral(".svg");
}

// Renders the SVG with its "currentColor" set to one colour, at whatever size is asked.
class SymbolEngine : public QIconEngine {
public:
    explicit SymbolEngine(QByteArray svg) : svg_(std::move(svg)), renderer_(svg_) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override
    {
        painter->save();
        if (mode == QIcon::Disabled)
            painter->setOpacity(0.4);
        renderer_.render(painter, QRectF(rect));
        painter->restore();
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap pixmap(size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return pixmap;
    }

    QIconEngine *clone() const override { return new SymbolEngine(svg_); }

private:
    QByteArray svg_;
    QSvgRenderer renderer_;
};

} // namespace

bool Icons::exists(const QString &name)
{
    ensureResources();
    return QFile::exists(resourcePath(name));
}

QStringList Icons::names()
{
    ensureResources();
    QStringList names;
    const QStringList files = QDir(QStringLiteral(":/icons")).entryList({QStringLiteral("*.svg")}, QDir::Files);
    for (const QString &file : files)
        names.append(file.chopped(4));
    return names;
}

QIcon Icons::symbol(const QString &name, const QColor &color)
{
    ensureResources();
    QFile file(resourcePath(name));
    if (!file.open(QIODevice::ReadOnly))
        return QIcon();
    QByteArray svg = file.readAll();
    svg.replace("currentColor", color.name(QColor::HexRgb).toLatin1());
    return QIcon(new SymbolEngine(std::move(svg)));
}

} // namespace zd
