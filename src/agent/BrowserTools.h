#pragma once

#include "agent/ToolTable.h"
#include "platform/UrlOpener.h"

#include <QVariant>

#include <chrono>

namespace zd {

class InChromeClient;

// What the browser tools use: the bridge client, the desktop's URL opener, and how long a page
// that was just opened is given to render before it is read.
struct BrowserToolServices {
    InChromeClient *chrome = nullptr;
    UrlOpener opener;
    std::chrono::milliseconds pageWait{1500};

    static BrowserToolServices standard();
};

// The agent's tools in the seller's own browser, all through the bridge client but open_url,
// each working in the tab its conversation remembers (ToolCall::tabs under the call's
// conversation id):
//   browser_status, open_url (http and https only, in the default browser, not waited for),
//   browser_login (a marketplace dashboard), browser_go (any address, with the page's action
//   menu), browser_read, list_open_tabs; browser_click, browser_click_by_text,
//   browser_fill_submit, browser_type, browser_js and computer (pixel-level actions and
//   screenshots, in a given, remembered or found tab).
// Navigations and computer remember the tab they worked in; a failure leaves the memory as it
// was.
void addBrowserTools(ToolTable &table, BrowserToolServices services);

// browser_js's rendering of a script's value: a text as it is; any other value as compact JSON
// with "/" written as "\/" (a number or a Boolean as its literal).
QString renderScriptValue(const QVariant &value);

} // namespace zd
