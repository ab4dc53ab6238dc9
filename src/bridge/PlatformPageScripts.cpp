/*
 * Builds the JavaScript texts that the bridge evaluates in marketplace pages: one fixed snapshot
 * script and two upload scripts. Each upload script has three parts joined in a fixed order. The
 * shared prologue rebuilds a File from Base64 text and defines attach. A platform-specific middle
 * finds the input and acts on the page. The shared epilogue closes the open try and function and
 * turns anything thrown into an "ERROR: " string. Only the file name goes through jsStringLiteral;
 * the Base64 text and MIME type are spliced between single quotes as they stand, so they must hold
 * no quote, backslash or line break.
 */
#include "bridge/PlatformPageScripts.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace zd {

namespace {

// The ten row selectors are plain valid CSS, so all of them go into one query per root (one
// pass over the page instead of ten); each match is then sorted to the selectors it matches,
// selector by selector, which keeps the order and the tally of one query per selector.
const QString kSnapshot = QStringLiteral(R"JS((() => {
  try {
    const MAX_SHADOW_DEPTH = 8;
    const MAX_NODES = 20000;
    const ROW_SELECTORS = [
      'table tbody tr', '[role="row"]', '[class*="order-row"]', '[class*="grid-row"]', '[data-orderid]',
      'kat-table tr', 'kat-table-row', '[data-component="row"]', 'div[class*="ListingRow"]',
      'div[class*="listing-row"]',
    ];
    const cut = (s, n) => {
      let t = s.slice(0, n);
      const last = t.charCodeAt(t.length - 1);
      if (t.length < s.length && last >= 0xd800 && last <= 0xdbff) t = t.slice(0, -1);
      return t;
    };
    const collapse = (s) => s.replace(/\s+/g, ' ').trim();
    const visibleText = document.body ? document.body.innerText || '' : '';

    const rows = new Set();
    const tally = new Map(ROW_SELECTORS.map((sel) => [sel, 0]));
    const joined = ROW_SELECTORS.join(', ');
    let visited = 0;
    const search = (root, depth) => {
      if (depth > MAX_SHADOW_DEPTH || visited > MAX_NODES) return;
      const matches = Array.from(root.querySelectorAll(joined));
      for (const sel of ROW_SELECTORS) {
        let count = 0;
        for (const el of matches) {
          if (el.matches(sel)) {
            count += 1;
            rows.add(el);
          }
        }
        tally.set(sel, tally.get(sel) + count);
      }
      const walker = document.createTreeWalker(root, NodeFilter.SHOW_ELEMENT);
      for (let el = walker.nextNode(); el; el = walker.nextNode()) {
        visited += 1;
        if (visited > MAX_NODES) return;
        if (el.shadowRoot) {
          search(el.shadowRoot, depth + 1);
          if (visited > MAX_NODES) return;
        }
      }
    };
    search(document, 0);

    const matchedSelectors = Array.from(tally, ([sel, count]) => ({ sel, count })).sort((a, b) => b.count - a.count);
    const countHints = [];
    for (const pattern of [
      /\b(All listings|All orders)\s*\(?\s*(\d+)\s*\)?/i,
      /\bResults?:?\s*(\d+)/i,
      /(\d+)\s*-\s*(\d+)\s+of\s+(\d+)/i,
      /\b(\d+)\s+(listings?|orders?|messages?|items?)\b/i,
      /\bShowing\s+(\d+)\b/i,
    ]) {
      const match = visibleText.match(pattern);
      if (match) countHints.push(match[0]);
    }
    const heading = document.querySelector('h1');
    const h1 = heading ? heading.textContent.trim() : '';
    return JSON.stringify({
      title: document.title,
      url: location.href,
      h1: h1 || null,
      rowCount: rows.size,
      rowSamples: Array.from(rows)
        .slice(0, 8)
        .map((row) => cut(collapse(row.innerText || ''), 400))
        .filter((sample) => sample),
      countHints,
      matchedSelectors,
      pageText: cut(collapse(visibleText), 4000),
    });
  } catch (e) {
    return JSON.stringify({ error: String(e && e.message !== undefined ? e.message : e) });
  }
})())JS");

// The start of both upload scripts: the name, the file rebuilt from its Base64 text, and
// attach(input), which puts it on the input through a fresh data-transfer list.
QString uploadPrologue(const QString &fileName, const QByteArray &base64, const QString &mimeType)
{
    // The text opens "(async () => {" and "try {" and leaves both open, so a prologue is only
    // valid when followed by a body and kUploadEpilogue. atob yields one code unit per byte
    // (0–255), which the loop copies into a Uint8Array; for example "QUI=" gives units 65 and 66.
    // attach defines 'files' on the element itself, shadowing the prototype's accessor;
    // configurable is true so a later attach on the same input can redefine it.
    return QStringLiteral("(async () => {\n  try {\n    const name = ") +
           PlatformPageScripts::jsStringLiteral(fileName) + QStringLiteral(";\n    const raw = atob('") +
           QString::fromLatin1(base64) + QStringLiteral(R"JS(');
    const bytes = new Uint8Array(raw.length);
    for (let i = 0; i < raw.length; i++) bytes[i] = raw.charCodeAt(i);
    const file = new File([bytes], name, { type: ')JS") +
           mimeType + QStringLiteral(R"JS(' });
    const attach = (input) => {
      const list = new DataTransfer();
      list.items.add(file);
      Object.defineProperty(input, 'files', { value: list.files, writable: false, configurable: true });
    };
)JS");
}

// Closes the prologue's try and async function. An error with a message becomes "ERROR:
// <message>"; any other thrown value is converted with String.
const QString kUploadEpilogue = QStringLiteral(R"JS(  } catch (e) {
    return 'ERROR: ' + (e && e.message !== undefined ? e.message : String(e));
  }
})())JS");

} // namespace

// Returns a reference to the one static text, so callers share it. Inside the script, cut trims to
// n UTF-16 units and drops a final high surrogate, so a 400-unit cut that would end in half of an
// emoji keeps 399 units. A row matching two selectors adds to both tallies but is counted once in
// rowCount, so the counts can sum to more than rowCount.
const QString &PlatformPageScripts::snapshot()
{
    return kSnapshot;
}

// After attaching, it fires bubbling change and input events so the page's listeners see the file.
// The button is the first button or link whose text matches "upload report", with any spacing and
// case, searched in the document and then depth first in every shadow root. The search runs after
// 1.5 s and once more after another 1.5 s, about 3 s in all. Before clicking, it clears disabled,
// rewrites "inactive" to "active" anywhere in the class text (so "btn-inactive" becomes
// "btn-active") and drops aria-disabled.
QString PlatformPageScripts::ebayUpload(const QString &fileName, const QByteArray &base64, const QString &mimeType)
{
    return uploadPrologue(fileName, base64, mimeType) + QStringLiteral(R"JS(
    const input = document.querySelector('input[type="file"]');
    if (!input) return 'ERROR: file input not found — page may not be loaded';
    attach(input);
    input.dispatchEvent(new Event('change', { bubbles: true }));
    input.dispatchEvent(new Event('input', { bubbles: true }));
    const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
    const findButton = (root) => {
      for (const el of root.querySelectorAll('button, a')) {
        if (/upload\s*report/i.test((el.innerText || el.textContent || '').trim())) return el;
      }
      for (const el of root.querySelectorAll('*')) {
        if (el.shadowRoot) {
          const found = findButton(el.shadowRoot);
          if (found) return found;
        }
      }
      return null;
    };
    await sleep(1500);
    let button = findButton(document);
    if (!button) {
      await sleep(1500);
      button = findButton(document);
    }
    if (!button) return 'ERROR: Upload report button not found after file injection';
    button.disabled = false;
    button.setAttribute('class', (button.getAttribute('class') || '').replace(/inactive/g, 'active'));
    button.removeAttribute('aria-disabled');
    button.click();
    return 'ok: file=' + input.files.length + ' filename=' + name;
)JS") + kUploadEpilogue;
}

// Only the first kat-file-upload in the document is used, and the input is looked for only in that
// component's own shadow root. _onFilesAttached is called only when it exists, given a stub event
// whose preventDefault does nothing; change is dispatched after it. Nothing is clicked, and the
// success text says so.
QString PlatformPageScripts::amazonUpload(const QString &fileName, const QByteArray &base64, const QString &mimeType)
{
    return uploadPrologue(fileName, base64, mimeType) + QStringLiteral(R"JS(
    const component = document.querySelector('kat-file-upload');
    if (!component) return 'ERROR: kat-file-upload component not found — wrong page or not loaded';
    const input = component.shadowRoot ? component.shadowRoot.querySelector('input[type="file"]') : null;
    if (!input) return 'ERROR: shadow file input not found inside kat-file-upload';
    attach(input);
    if (typeof component._onFilesAttached === 'function') component._onFilesAttached({ preventDefault: () => {} });
    input.dispatchEvent(new Event('change', { bubbles: true }));
    return 'ok: file=' + input.files.length + ' filename=' + name +
      ' — review and click Upload manually if Amazon does not auto-submit';
)JS") + kUploadEpilogue;
}

// JSON-encodes a one-element array and strips the first and last characters: for the text a"b the
// array is ["a\"b"] and the result is "a\"b", quotes included. U+2028 and U+2029 may appear raw in
// JSON but end a string literal in older JavaScript engines, hence the two extra replacements.
QString PlatformPageScripts::jsStringLiteral(const QString &text)
{
    QString literal = QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact));
    literal = literal.mid(1, literal.size() - 2); // the array's brackets
    literal.replace(QChar(0x2028), QLatin1String("\\u2028"));
    literal.replace(QChar(0x2029), QLatin1String("\\u2029"));
    return literal;
}

} // namespace zd
