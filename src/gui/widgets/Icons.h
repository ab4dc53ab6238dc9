#pragma once

#include <QColor>
#include <QIcon>
#include <QString>
#include <QStringList>

namespace zd {

// The program's symbol icons: SVGs bundled as Qt resources (":/icons/<name>.svg", with their
// licence at ":/icons/LICENSE"), named like the symbols the screens ask for ("chart.bar",
// "gear", ...). Each is drawn in one colour, sharp at every size.
class Icons {
public:
    Icons() = delete;

    // The symbol in `color`; a null icon when no such symbol is bundled.
    static QIcon symbol(const QString &name, const QColor &color);
    static bool exists(const QString &name);
    // The names of the bundled symbols.
    static QStringList names();
};

} // namespace zd
