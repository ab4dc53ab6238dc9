/*
 * Keeps two page scripts as fixed JavaScript text and turns the values they return, received as
 * QVariant, into the text the agent reads. pageSummary() pairs with describePage(), and
 * actionMenu() with describeActionMenu(). The script getters hand out references to file-level
 * constants, so every call returns the same string. The helpers in the anonymous namespace check
 * each field's type and fall back to empty, absent or "none" rather than failing, so a page that
 * returns an odd shape still yields text.
 */
#include "bridge/InChromePageScripts.h"

#include "core/text/Text.h"

#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <algorithm>
#include <optional>

namespace zd {

namespace {

// Cuts count characters, never half a surrogate pair (Array.from walks code points).
const QString kPageSummary = QStringLiteral(R"JS((() => {
  const cut = (text, count) => Array.from(text).slice(0, count).join('');
  const inputs = Array.from(document.querySelectorAll('input, textarea, select, [contenteditable="true"]'))
    .slice(0, 30)
    .map((el) => {
      const name = el.getAttribute('name');
      const selector = el.id ? '#' + el.id : name ? '[name="' + name + '"]' : el.tagName.toLowerCase();
      return selector + ' (' + (el.type || el.tagName) + ')';
    });
  const buttons = Array.from(document.querySelectorAll('button, a, [role="button"]'))
    .slice(0, 30)
    .map((el) => {
      const label = cut((el.textContent || '').trim(), 40);
      const firstClass = (el.getAttribute('class') || '').trim().split(/\s+/)[0];
      const selector = el.id ? '#' + el.id : firstClass ? '.' + firstClass : el.tagName.toLowerCase();
      return label ? label + ' (' + selector + ')' : selector;
    })
    .filter((entry) => entry);
  const text = document.body ? cut((document.body.innerText || '').replace(/\s+/g, ' '), 3000) : '';
  return { title: document.title, url: location.href, text, inputs, buttons };
})())JS");

// Labels are counted in code points (Array.from), like the cuts above.
const QString kActionMenu = QStringLiteral(R"JS((() => {
  try {
    const squeeze = (text) => text.trim().replace(/\s+/g, ' ');
    const reachable = (el) => {
      const box = el.getBoundingClientRect();
      return box.width >= 4 && box.height >= 4 && box.bottom >= 0 && box.top <= window.innerHeight + 200;
    };
    const seen = new Set();
    const buttons = [];
    const clickable = 'a[href], button, [role=button], [role=link], [role=tab], [role=menuitem], ' +
      'input[type=submit], input[type=button], kat-button, kat-link';
    for (const el of document.querySelectorAll(clickable)) {
      if (buttons.length >= 30) break;
      if (!reachable(el)) continue;
      const label = squeeze(el.innerText || el.textContent || el.getAttribute('aria-label') || '');
      if (!label || Array.from(label).length > 80) continue;
      const tag = el.tagName.toLowerCase();
      const key = JSON.stringify([label, tag]);
      if (seen.has(key)) continue;
      seen.add(key);
      const href = el.getAttribute('href');
      buttons.push({ label, tag, href: href && href.startsWith('http') ? href : null });
    }
    const inputs = [];
    const fields = 'input:not([type=hidden]):not([type=submit]):not([type=button]), select, textarea';
    for (const el of document.querySelectorAll(fields)) {
      if (inputs.length >= 15) break;
      if (!reachable(el)) continue;
      const label = el.getAttribute('aria-label') || el.getAttribute('placeholder') || el.name || el.id || '';
      inputs.push({
        tag: el.tagName.toLowerCase() + (el.type ? '[' + el.type + ']' : ''),
        label: label.trim(),
        name: el.name || null,
      });
    }
    return { buttons, inputs };
  } catch (e) {
    return { error: String(e) };
  }
})())JS");

// Display caps, tighter than the script's own (30 clickables, 15 fields): of 30 returned buttons
// only [1] to [20] are printed, and an address is cut to 60 by text::graphemePrefix.
constexpr qsizetype kMenuClickables = 20;
constexpr qsizetype kMenuFields = 10;
constexpr qsizetype kMenuAddressChars = 60;

// A missing key, null or number all read as an empty string, so a page without a title prints
// "Title: " followed by nothing.
QString stringField(const QVariantMap &map, const QString &key)
{
    const QVariant value = map.value(key);
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

// A list whose every member is a string, else nothing.
QStringList stringListField(const QVariantMap &map, const QString &key)
{
    const QVariant value = map.value(key);
    // One wrong member discards the whole list: ["#q (text)", 5] yields an empty list, which
    // joinedOrNone prints as "none".
    if (value.typeId() != QMetaType::QVariantList)
        return {};
    QStringList items;
    for (const QVariant &item : value.toList()) {
        if (item.typeId() != QMetaType::QString)
            return {};
        items << item.toString();
    }
    return items;
}

// The field when it is a text.
std::optional<QString> textField(const QVariantMap &map, const QString &key)
{
    // Unlike stringField this keeps absent apart from empty: a null href is nullopt, while an
    // empty label stays "" and prints as "" rather than "(no label)".
    const QVariant value = map.value(key);
    return value.typeId() == QMetaType::QString ? std::optional(value.toString()) : std::nullopt;
}

// A non-empty list whose every member is an object, else nothing.
std::optional<QList<QVariantMap>> objectListField(const QVariantMap &map, const QString &key)
{
    const QVariant value = map.value(key);
    if (value.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    QList<QVariantMap> items;
    for (const QVariant &item : value.toList()) {
        if (item.typeId() != QMetaType::QVariantMap)
            return std::nullopt;
        items << item.toMap();
    }
    // An empty list counts as absent, so {buttons: [], inputs: []} is treated like a reply that
    // lists neither.
    return items.isEmpty() ? std::nullopt : std::optional(items);
}

// An empty list prints "none"; so does [""], since its join is empty too.
QString joinedOrNone(const QStringList &items)
{
    const QString joined = items.join(QStringLiteral(", "));
    return joined.isEmpty() ? QStringLiteral("none") : joined;
}

} // namespace

const QString &InChromePageScripts::actionMenu()
{
    return kActionMenu;
}

QString InChromePageScripts::describeActionMenu(const QVariant &menu)
{
    // A failed or non-object result gives an empty string, so the caller appends nothing.
    if (menu.typeId() != QMetaType::QVariantMap)
        return {};
    const QVariantMap map = menu.toMap();
    const std::optional<QList<QVariantMap>> buttons = objectListField(map, QStringLiteral("buttons"));
    const std::optional<QList<QVariantMap>> inputs = objectListField(map, QStringLiteral("inputs"));
    // The script's {error: "..."} reply from its catch has neither key and ends here with an empty
    // string.
    if (!buttons && !inputs)
        return {};

    // The two leading line breaks leave a blank line after whatever text this is appended to.
    QString lines = QStringLiteral("\n\n📋 Page Actions (use browser_click_by_text with the label):");
    if (buttons) {
        lines += QStringLiteral("\n  Clickable:");
        // Numbering starts at 1; entries past kMenuClickables are dropped, not summarised.
        for (qsizetype i = 0; i < std::min(buttons->size(), kMenuClickables); ++i) {
            const QVariantMap &button = buttons->at(i);
            lines += QStringLiteral("\n    [") + QString::number(i + 1) + QStringLiteral("] ") +
                     textField(button, QStringLiteral("tag")).value_or(QStringLiteral("?")) + QStringLiteral(" \"") +
                     textField(button, QStringLiteral("label")).value_or(QStringLiteral("(no label)")) +
                     QLatin1Char('"');
            const QString href = textField(button, QStringLiteral("href")).value_or(QString());
            // The script sends null for non-http addresses, which reads as empty here, so no arrow
            // is printed.
            if (!href.isEmpty())
                lines += QStringLiteral(" → ") + text::graphemePrefix(href, kMenuAddressChars);
        }
    }
    // Printed on its own when "buttons" was absent; fields are not numbered, and a missing label
    // leaves empty quotes.
    if (inputs) {
        lines += QStringLiteral("\n  Form fields (use browser_type):");
        for (qsizetype i = 0; i < std::min(inputs->size(), kMenuFields); ++i) {
            const QVariantMap &input = inputs->at(i);
            lines += QStringLiteral("\n    ") + textField(input, QStringLiteral("tag")).value_or(QStringLiteral("?")) +
                     QStringLiteral(" \"") + textField(input, QStringLiteral("label")).value_or(QString()) +
                     QLatin1Char('"');
        }
    }
    return lines;
}

const QString &InChromePageScripts::pageSummary()
{
    return kPageSummary;
}

// Either input may be absent: no summary map leaves title, URL and text empty and both lists
// "none", and no snapshot prints "(snapshot unavailable)".
QString InChromePageScripts::describePage(const std::optional<QVariant> &summary,
                                          const std::optional<QString> &snapshot)
{
    QVariantMap map;
    if (summary && summary->typeId() == QMetaType::QVariantMap)
        map = summary->toMap();
    const QString title = stringField(map, QStringLiteral("title"));
    const QString url = stringField(map, QStringLiteral("url"));
    const QString text = stringField(map, QStringLiteral("text"));
    const QString inputs = joinedOrNone(stringListField(map, QStringLiteral("inputs")));
    const QString buttons = joinedOrNone(stringListField(map, QStringLiteral("buttons")));
    // The heading's "first 3000 chars" matches the cut the page-summary script applies; nothing is
    // cut here.
    return QStringLiteral("Title: ") + title + QStringLiteral("\nURL: ") + url +
           QStringLiteral("\n\nInputs (CSS selectors): ") + inputs + QStringLiteral("\nButtons/links: ") + buttons +
           QStringLiteral("\n\nPage text (first 3000 chars):\n") + text + QStringLiteral("\n\nARIA tree:\n") +
           snapshot.value_or(QStringLiteral("(snapshot unavailable)"));
}

} // namespace zd
