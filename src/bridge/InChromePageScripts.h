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

    // A self-invoking function that lists what can be done on the visible part of the page:
    // {buttons, inputs}, the first 30 clickable elements ({label, tag, href}: href only for an
    // http(s) address, else null; label and tag together once) and the first 15 form fields
    // ({tag, label, name}). An element at least 4 pixels wide and high counts when it reaches
    // into the viewport or starts at most 200 pixels below it. Never throws: {error} instead.
    static const QString &actionMenu();

    // The action-menu script's value as the text the agent reads after a navigation: a blank
    // line, a heading, up to 20 numbered clickables and up to 10 form fields. Empty when the
    // value is no object or lists neither.
    static QString describeActionMenu(const QVariant &menu);
};

} // namespace zd
