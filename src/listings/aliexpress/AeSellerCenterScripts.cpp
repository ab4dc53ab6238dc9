/*
 * Builds the JavaScript texts that the caller evaluates in a seller-center page. Scripts that talk
 * to the seller center wrap window.lib.mtop.request in a Promise, and every reply path resolves
 * with a text whose prefix gives the outcome. The kClip helper and the importHistory builder are
 * spliced into several of these scripts. Caller values enter only through literal(). The fixed
 * scripts are built once into function-local statics and returned by reference, so the evaluator
 * gets the same text on every call.
 */
#include "listings/aliexpress/AeSellerCenterScripts.h"

#include "bridge/PlatformPageScripts.h"

namespace zd {

namespace {

// Cat ids, leaf names, the channel id and the upload file name all pass through here. Each lands
// in the script as a quoted JavaScript string, so quotes or backslashes in them cannot end the
// string and run as code.
QString literal(const QString &text)
{
    return PlatformPageScripts::jsStringLiteral(text);
}

// The JSON text of a value, cut to `limit` characters; "undefined" when JSON has no text for it.
const QString kClip = QStringLiteral(R"JS(
  const clip = (value, limit) => {
    let text;
    try { text = JSON.stringify(value); } catch (e) { text = String(e && e.message !== undefined ? e.message : e); }
    return String(text).slice(0, limit);
  };)JS");

// Asks for page 1 with a page size of 10, so each history script sees at most the ten tasks the
// server puts on that first page.
const QString kImportListRequest = QStringLiteral(
    R"JS({ api: 'mtop.global.merchant.pop.import.excel.list.query', v: '1.0', data: { pageIndex: 1, pageSize: 10 }, dataType: 'json', type: 'GET' })JS");

// The first page of the import history with every task mapped by `mapTask` (a function of one
// task), as JSON; "[]" when the request fails or its reply cannot be mapped.
QString importHistory(const QString &mapTask)
{
    // mapTask is pasted in as raw source, so it must be a JavaScript function expression. The
    // promise resolves "[]" both from the error callback and when mapping throws, for example when
    // a task in the model is null. The request call itself sits in the executor outside any try,
    // so a page without window.lib makes the promise reject instead.
    return QStringLiteral(R"JS(new Promise((resolve) => {
  window.lib.mtop.request()JS") +
           kImportListRequest + QStringLiteral(R"JS(,
    (r) => {
      try {
        const model = (r && r.data && r.data.model) || [];
        resolve(JSON.stringify(model.map()JS") +
           mapTask + QStringLiteral(R"JS()));
      } catch (e) { resolve('[]'); }
    },
    () => resolve('[]'));
}))JS");
}

} // namespace

QString AeSellerCenterScripts::templateRequest(const QList<TemplateItem> &items, const QString &channelId)
{
    // Each item becomes { catId: <quoted id>, brandText: <quoted leaf name> }. The leaf name
    // travels in the brandText field, and the list is later sent as one JSON string.
    QStringList itemLiterals;
    for (const TemplateItem &item : items)
        itemLiterals << QStringLiteral("{ catId: ") + literal(item.catId) + QStringLiteral(", brandText: ") +
                            literal(item.leafName) + QStringLiteral(" }");
    // An empty channel id adds no line at all, so the request carries no channelId key rather than
    // an empty one.
    const QString channel = channelId.isEmpty()
                                ? QString()
                                : QStringLiteral("    data.channelId = ") + literal(channelId) + QStringLiteral(";\n");
    // Success is only an r.data.data that is a string starting with "http". Any other reply
    // resolves "ERR " plus at most 200 characters of the JSON of r.ret, else r.data. The outer
    // catch covers a throw from building the data or from the request call itself.
    return QStringLiteral("new Promise((resolve) => {") + kClip + QStringLiteral(R"JS(
  try {
    if (!window.lib || !window.lib.mtop) { resolve('ERR no lib.mtop on this page'); return; }
    const items = [)JS") +
           itemLiterals.join(QStringLiteral(", ")) + QStringLiteral(R"JS(];
    const data = {};
)JS") + channel +
           QStringLiteral(R"JS(    data.language = 'en_US';
    data.data = JSON.stringify(items);
    window.lib.mtop.request(
      { api: 'mtop.global.merchant.product.excel.downloadblanktemplate', v: '1.0', data: data, dataType: 'json', type: 'GET' },
      (r) => {
        const url = r && r.data ? r.data.data : undefined;
        if (typeof url === 'string' && url.startsWith('http')) resolve(url);
        else resolve('ERR ' + clip((r && r.ret) || (r && r.data), 200));
      },
      (e) => resolve('ERR ' + clip(e, 200)));
  } catch (e) {
    resolve('ERR ' + clip(String(e && e.message !== undefined ? e.message : e), 200));
  }
}))JS");
}

const QString &AeSellerCenterScripts::freightTemplates()
{
    // A missing facility resolves "SKIP no mtop" here, not an ERR text. A null reply makes r.data
    // throw inside the inner try, which resolves "SKIP parse". A successful reply is cut to its
    // first 1500 characters.
    static const QString script = QStringLiteral("new Promise((resolve) => {") + kClip + QStringLiteral(R"JS(
  if (!window.lib || !window.lib.mtop) { resolve('SKIP no mtop'); return; }
  try {
    window.lib.mtop.request(
      { api: 'mtop.global.merchant.freight.template.list', v: '1.0', data: {}, dataType: 'json', type: 'GET' },
      (r) => {
        let text;
        try { text = JSON.stringify(r.data); } catch (e) { resolve('SKIP parse'); return; }
        resolve('LIST ' + String(text).slice(0, 1500));
      },
      (e) => resolve('SKIP ' + clip((e && e.ret) || e, 80)));
  } catch (e) {
    resolve('SKIP ' + clip(String(e && e.message !== undefined ? e.message : e), 80));
  }
}))JS");
    return script;
}

const QString &AeSellerCenterScripts::importTaskIds()
{
    // No test for the request facility: without it the promise rejects, and the caller tells a
    // failed look-up from an empty history.
    static const QString script = importHistory(QStringLiteral("(t) => t.id"));
    return script;
}

const QString &AeSellerCenterScripts::openBulkUpload()
{
    // Searches buttons and the span.next-btn-helper elements together, comparing trimmed innerText
    // exactly with either label, and clicks the first match in document order. It is synchronous
    // and returns plain text, not a Promise.
    static const QString script = QStringLiteral(R"JS((() => {
  const names = ['Bulk Upload', '批量上传'];
  const button = Array.from(document.querySelectorAll('button, span.next-btn-helper'))
    .find((element) => names.includes((element.innerText || '').trim()));
  if (!button) return 'ERR no Bulk Upload button';
  button.click();
  return 'ok';
})())JS");
    return script;
}

const QString &AeSellerCenterScripts::fileInputPresent()
{
    // The !! turns the element-or-null into true or false. The selector is the same one injection
    // looks up, so true here means injection will find its input.
    static const QString script = QStringLiteral("!!document.querySelector('.next-upload-inner input[type=file]')");
    return script;
}

QString AeSellerCenterScripts::injection(const QByteArray &base64, const QString &fileName)
{
    // The base64 text is pasted raw between double quotes; its alphabet holds no quote or
    // backslash. atob yields one character per byte, and each char code (0 to 255) is copied into
    // the Uint8Array. The files setter is taken from the HTMLInputElement prototype when it
    // exists, then a bubbling change event lets the page's own listeners react. The result reports
    // the size of input.files[0] as the input now holds it.
    return QStringLiteral(R"JS((() => {
  try {
    const raw = atob(")JS") +
           QString::fromLatin1(base64) + QStringLiteral(R"JS(");
    const bytes = new Uint8Array(raw.length);
    for (let i = 0; i < raw.length; i++) bytes[i] = raw.charCodeAt(i);
    const file = new File([bytes], )JS") +
           literal(fileName) +
           QStringLiteral(R"JS(, { type: 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet' });
    const transfer = new DataTransfer();
    transfer.items.add(file);
    const input = document.querySelector('.next-upload-inner input[type=file]');
    if (!input) return 'ERR input vanished';
    const descriptor = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'files');
    if (descriptor && descriptor.set) descriptor.set.call(input, transfer.files);
    else input.files = transfer.files;
    input.dispatchEvent(new Event('change', { bubbles: true }));
    return 'INJECTED ' + input.files[0].size;
  } catch (e) {
    return 'ERR ' + String(e && e.message !== undefined ? e.message : e).slice(0, 150);
  }
})())JS");
}

const QString &AeSellerCenterScripts::importTasks()
{
    // Runs the same query as importTaskIds. A task without taskStatus maps through an empty
    // object, so its status fields are undefined and JSON.stringify drops them from that task's
    // entry. A missing reportUrl becomes "" instead.
    static const QString script = importHistory(QStringLiteral(R"JS((t) => {
          const status = t.taskStatus || {};
          return {
            id: t.id,
            created: t.gmtCreate,
            statusCode: status.taskStatusCode,
            statusDesc: status.taskStatusDesc,
            ok: status.successRowCount,
            fail: status.failedRowCount,
            report: t.reportUrl || ''
          };
        })JS"));
    return script;
}

} // namespace zd
