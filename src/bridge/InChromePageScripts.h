#pragma once

#include <QString>
#include <QVariant>

#include <optional>

namespace zd {

// The scripts the bridge client runs inside pages (through the "eval" method), and how their
// answers become text.
class InChromePageScripts {
public:
    InChromePageScripts() = delete;

    // A self-invoking function that describes the page as an object: "title", "url", "text"
    // (the body's rendered text, white space runs as one space, at most 3000 characters),
    // "inputs" (the first 30 input, textarea, select and contenteditable elements, each as
    // "selector (type)") and "buttons" (the first 30 buttons, links and role=button elements,
    // each as "label (selector)" or the selector alone).
    static const QString &pageSummary();

    // The page description that readPage() returns, from the page-summary script's value (or
    // nothing when it failed) and the accessibility tree (or nothing when that failed).
    static QString describePage(const std::optional<QVariant> &summary, const std::optional<QString> &snapshot);
};

} // namespace zd
