#include "app/StartRefusal.h"

#include "core/l10n/L10n.h"

#include <QGuiApplication>
#include <QMessageBox>

namespace zd {

std::unique_ptr<QMessageBox> startRefusalBox(const QString &line, const L10n &l10n)
{
    auto box = std::make_unique<QMessageBox>(QMessageBox::Critical, QStringLiteral("Zadodeduv"),
                                             l10n.t(QStringLiteral("start.refused")), QMessageBox::Ok);
    box->setInformativeText(line);
    // Paths and commands in the line can be copied from the box.
    box->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return box;
}

bool showsWindows()
{
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

void showStartRefusal(const QString &line)
{
    if (!showsWindows())
        return;
    startRefusalBox(line, L10n::shared())->exec();
}

} // namespace zd
