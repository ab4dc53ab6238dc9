#pragma once

#include <QString>
#include <QStringList>

namespace zd {

// The eleven method names of the bridge, in their fixed order: the names "/rpc" accepts and
// the "methods" list of the health record.
class RpcMethods {
public:
    static inline const QString kDaemonStatus = QStringLiteral("daemon_status");
    static inline const QString kListOpenTabs = QStringLiteral("list_open_tabs");
    static inline const QString kSnapshot = QStringLiteral("snapshot");
    static inline const QString kClick = QStringLiteral("click");
    static inline const QString kOpenUrl = QStringLiteral("open_url");
    static inline const QString kType = QStringLiteral("type");
    static inline const QString kEval = QStringLiteral("eval");
    static inline const QString kFindByText = QStringLiteral("find_by_text");
    static inline const QString kClickByText = QStringLiteral("click_by_text");
    static inline const QString kFillSubmit = QStringLiteral("fill_submit");
    static inline const QString kComputer = QStringLiteral("computer");

    static const QStringList &all();
    // Exact comparison, case included.
    static bool contains(const QString &name);
};

} // namespace zd
