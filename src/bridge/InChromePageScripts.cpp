#include "bridge/InChromePageScripts.h"

#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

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

QString stringField(const QVariantMap &map, const QString &key)
{
    const QVariant value = map.value(key);
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

// A list whose every member is a string, else nothing.
QStringList stringListField(const QVariantMap &map, const QString &key)
{
    const QVariant value = map.value(key);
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

QString joinedOrNone(const QStringList &items)
{
    const QString joined = items.join(QStringLiteral(", "));
    return joined.isEmpty() ? QStringLiteral("none") : joined;
}

} // namespace

const QString &InChromePageScripts::pageSummary()
{
    return kPageSummary;
}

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
    return QStringLiteral("Title: ") + title + QStringLiteral("\nURL: ") + url +
           QStringLiteral("\n\nInputs (CSS selectors): ") + inputs + QStringLiteral("\nButtons/links: ") + buttons +
           QStringLiteral("\n\nPage text (first 3000 chars):\n") + text + QStringLiteral("\n\nARIA tree:\n") +
           snapshot.value_or(QStringLiteral("(snapshot unavailable)"));
}

} // namespace zd
