#pragma once

#include "agent/ToolTable.h"

#include <QList>
#include <QString>

#include <chrono>
#include <functional>

namespace zd {

class CloudFallbackBridge;
class TodoStore;

// What the web, to-do and cloud-fallback tools use: the search engine's HTML results endpoint
// (one query key, q), the ports of this machine a fetch must never reach (read at every fetch),
// the to-do store and the cloud fallback.
struct WebToolServices {
    static constexpr const char *kSearchEndpoint = "https://html.duckduckgo.com/html/";

    QString searchEndpoint = QString::fromLatin1(kSearchEndpoint);
    std::function<QList<quint16>()> closedPorts;
    TodoStore *todos = nullptr;
    const CloudFallbackBridge *cloud = nullptr;
    std::chrono::milliseconds searchTimeout{15000};

    static WebToolServices standard();
    // The browser bridge's ports: its window from 43117 and the port its port file names. A
    // page must not reach them: the bridge hands its token to whoever asks on this machine.
    static QList<quint16> bridgePorts();
};

// web_fetch, web_search, todo_write and cloud_fallback.
//
// web_fetch gets one http or https page (at most 10 MiB of it are read) and answers
// with its plain text; web_search reads the first 8 results of the search endpoint's page. Both
// turn HTML into text with the linear scanners of agent/WebText.h. todo_write hands the new
// list to the to-do store on the GUI thread without waiting.
void addWebTools(ToolTable &table, WebToolServices services);

} // namespace zd
