#include "bridge/RpcMethods.h"

namespace zd {

const QStringList &RpcMethods::all()
{
    // Never destroyed: connection threads may still route a request while the program exits.
    static const QStringList &methods =
        *new QStringList{kDaemonStatus, kListOpenTabs, kSnapshot,    kClick,      kOpenUrl, kType,
                         kEval,         kFindByText,   kClickByText, kFillSubmit, kComputer};
    return methods;
}

bool RpcMethods::contains(const QString &name)
{
    return all().contains(name, Qt::CaseSensitive);
}

} // namespace zd
