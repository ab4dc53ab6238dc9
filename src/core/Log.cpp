/*
 * Writes a line to Qt's warning output unquoted, so it stays verbatim.
 */
#include "core/Log.h"

#include <QDebug>

namespace zd {

void consoleLine(const QString &line)
{
    qWarning().noquote() << line;
}

} // namespace zd
