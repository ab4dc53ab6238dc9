#include "bridge/RpcMethods.h"

namespace zd {

const QStringList &RpcMethods::all()
{
    static const QStringList methods{kDaemonStatus, kListOpenTabs, kSnapshot,    kClick,      kOpenUrl, kType,
                                     kEval,         kFindByText,   kClickByText, kFillSubmit, kComputer};
    return methods;
}

bool RpcMethods::contains(const QString &name)
{
    return all().contains(name, Qt::CaseSensitive);
}

} // namespace zd
