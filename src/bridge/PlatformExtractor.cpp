/*
 * Builds and caches the JavaScript expressions run in a back-office page to read its data, and
 * picks one for each platform and task pair. Each data script is the shared helpers plus a body,
 * which dataScript wraps in a function called at once, with a try block that turns a throw into
 * {error}. Each script is built on first request in a function-local static. extractor() maps
 * several tasks onto one script and sends every unmapped pair to the main-text script. Row counts
 * and text lengths are capped, so the answer stays small.
 */
#include "bridge/PlatformExtractor.h"

namespace zd {

namespace {

// Helpers every data script starts with. cut() keeps at most n UTF-16 units, as the page's
// own string lengths count, without leaving half of a surrogate pair at the end.
const QString kHelpers = QStringLiteral(R"JS(
    const cut = (s, n) => {
      let t = s.slice(0, n);
      const last = t.charCodeAt(t.length - 1);
      if (t.length < s.length && last >= 0xd800 && last <= 0xdbff) t = t.slice(0, -1);
      return t;
    };
    const textOf = (root, sel) => {
      const el = root.querySelector(sel);
      return el ? el.textContent.trim() : undefined;
    };
    const innerOf = (el) => (el && el.innerText) || '';
    const all = (sel, root) => Array.from((root || document).querySelectorAll(sel));
)JS");

// A data script: the helpers and the body in a try block; a throw answers {error}.
QString dataScript(const QString &body)
{
    // The helpers are declared inside the try, ahead of the body, so the body's return becomes the
    // function's value. A thrown value without a message property is stringified as it is.
    return QStringLiteral("(() => {\n  try {") + kHelpers + body +
           QStringLiteral("  } catch (e) {\n    return { error: String(e && e.message !== undefined ? e.message : e) "
                          "};\n  }\n})()");
}

// Reads order rows by class or attribute. When none match, it falls back to the non-empty texts of
// table or grid rows; both forms keep at most 20 entries, and a field is undefined where its
// selector finds nothing.
const QString &ebayOrders()
{
    // Built on the first call only; the returned reference stays valid for the program's life.
    static const QString script = dataScript(QStringLiteral(R"JS(
    const rows = all('[class*="order-row"], [data-orderid], .order-item');
    if (rows.length === 0) {
      const texts = all('table tbody tr, [role="row"]').map((r) => innerOf(r).trim()).filter((t) => t).slice(0, 20);
      return { format: 'text', count: texts.length, orders: texts };
    }
    return {
      format: 'rows',
      count: rows.length,
      orders: rows.slice(0, 20).map((r) => ({
        id: textOf(r, '[class*="order-id"], [data-orderid]'),
        buyer: textOf(r, '[class*="buyer"], [class*="username"]'),
        date: textOf(r, '[class*="date"], time'),
        total: textOf(r, '[class*="total"], [class*="amount"]'),
        status: textOf(r, '[class*="status"], [class*="shipping"]'),
        item: textOf(r, '[class*="item-title"], [class*="listing"]'),
      })),
    };
)JS"));
    return script;
}

// Reads up to 30 listing rows. With none, it answers the text of the first table or grid, cut to
// 3000 units, which is empty when neither exists, because innerOf answers '' for a missing
// element.
const QString &ebayListings()
{
    static const QString script = dataScript(QStringLiteral(R"JS(
    const rows = all('[class*="listing-row"], [data-listingid]');
    if (rows.length === 0)
      return { format: 'text', text: cut(innerOf(document.querySelector('table, [role="grid"]')), 3000) };
    return {
      format: 'rows',
      count: rows.length,
      listings: rows.slice(0, 30).map((r) => ({
        id: textOf(r, '[class*="item-id"]'),
        title: textOf(r, '[class*="title"], a[href*="itm"]'),
        price: textOf(r, '[class*="price"]'),
        quantity: textOf(r, '[class*="qty"], [class*="quantity"]'),
        views: textOf(r, '[class*="view"]'),
        status: textOf(r, '[class*="status"]'),
      })),
    };
)JS"));
    return script;
}

// Sorts table rows by case-insensitive words: rows naming failure or error become failures (the
// first 20, each cut to 300 units), and rows naming success are counted. A row with both words
// counts on both sides, and failureCount is the kept list's length.
const QString &ebayUploadResults()
{
    static const QString script = dataScript(QStringLiteral(R"JS(
    const pageText = innerOf(document.body);
    const rows = all('table tbody tr, [role="row"]');
    const failures = rows
      .filter((r) => /failure|error/i.test(innerOf(r)))
      .slice(0, 20)
      .map((r) => cut(innerOf(r).trim(), 300));
    const successCount = rows.filter((r) => /success/i.test(innerOf(r))).length;
    const bannerEl = document.querySelector('[class*="status"], [class*="banner"], [class*="summary"]');
    return {
      successCount,
      failureCount: failures.length,
      failures,
      banner: bannerEl ? innerOf(bannerEl).trim() : undefined,
      pageText: cut(pageText, 2000),
    };
)JS"));
    return script;
}

// Prefers the open message in the embedded frame. Reading the frame's document sits in its own
// try, so a throw there falls back to the inbox list instead of {error}. The subject comes from
// whichever of two active-row selectors matches first.
const QString &ebayMessages()
{
    static const QString script = dataScript(QStringLiteral(R"JS(
    const frame = document.querySelector('#app__email-iframe');
    let body = '';
    try {
      const doc = frame && frame.contentDocument;
      body = doc && doc.body ? innerOf(doc.body).trim() : '';
    } catch (e) {
      body = '';
    }
    if (body) {
      const active =
        document.querySelector('.card__conversation-title.is-active-row, .is-active-row [class*="conversation-title"]') ||
        document.querySelector('[class*="card__item--active"] [class*="conversation-title"]');
      return { format: 'message', subject: active ? innerOf(active).trim() : undefined, body };
    }
    const messages = all('[class*="card__conversation-title"]')
      .map((el) => innerOf(el).trim())
      .filter((t) => t)
      .slice(0, 20);
    return { format: 'inbox_list', messages };
)JS"));
    return script;
}

// Same row shape as the eBay orders, without an item field. With no rows, it answers the text of
// the first order holder, cut to 3000 units.
const QString &amazonOrders()
{
    static const QString script = dataScript(QStringLiteral(R"JS(
    const rows = all('.order-row, [data-order-id], tr[id^="order"]');
    if (rows.length === 0) {
      const holder = document.querySelector('#orders-list, .a-section table, [data-component="orders"]');
      return { format: 'text', text: cut(innerOf(holder), 3000) };
    }
    return {
      format: 'rows',
      count: rows.length,
      orders: rows.slice(0, 20).map((r) => ({
        id: textOf(r, '[class*="order-id"]'),
        date: textOf(r, '[class*="date"]'),
        buyer: textOf(r, '[class*="buyer"], [class*="recipient"]'),
        total: textOf(r, '[class*="total"], [class*="amount"]'),
        status: textOf(r, '[class*="status"]'),
      })),
    };
)JS"));
    return script;
}

// Finds listings through links whose text is a SKU: '1688-', ten or more digits, then an optional
// '-' and digits. So '1688-1234567890-2' matches and '1688-123' does not. From each link it climbs
// at most 20 ancestors, stopping once it has both an ASIN span and a title link longer than 25
// characters that is not itself a SKU.
const QString &amazonListings()
{
    // Listings with the same ASIN, or the same SKU when no ASIN was found, are dropped after the
    // first. A missing ASIN becomes '-' and a missing title ''. Without SKU links, the script
    // answers the page's 'x - y of z' text, or 'unknown', plus up to ten distinct ASINs.
    static const QString script = dataScript(QStringLiteral(R"JS(
    const links = all('a').filter((a) => /^1688-\d{10,}(-\d+)?$/.test(a.textContent.trim()));
    if (links.length === 0) {
      const text = innerOf(document.body);
      const range = text.match(/(\d+) - (\d+) of (\d+)/);
      const asins = Array.from(new Set(text.match(/\bB0[A-Z0-9]{8}\b/g) || []));
      return { format: 'text', count: range ? range[0] : 'unknown', asinCount: asins.length, asins: asins.slice(0, 10) };
    }
    const seen = new Set();
    const listings = [];
    for (const link of links) {
      const sku = link.textContent.trim();
      let asin;
      let title;
      let node = link.parentElement;
      for (let level = 0; node && level < 20 && (asin === undefined || title === undefined); level++) {
        if (asin === undefined) {
          const span = all('span', node).find((s) => /^B0[A-Z0-9]{8}$/.test(s.textContent.trim()));
          if (span) asin = span.textContent.trim();
        }
        if (title === undefined) {
          const anchor = all('a', node).find((a) => {
            const t = a.textContent.trim();
            return t.length > 25 && !t.startsWith('1688-');
          });
          if (anchor) title = cut(anchor.textContent.trim(), 120);
        }
        node = node.parentElement;
      }
      const key = asin !== undefined ? asin : sku;
      if (seen.has(key)) continue;
      seen.add(key);
      listings.push({ asin: asin !== undefined ? asin : '-', title: title !== undefined ? title : '', sku });
    }
    return { format: 'rows', count: listings.length, listings };
)JS"));
    return script;
}

// Keeps rows whose text contains 'Search Suppressed'. The ASIN comes from a data-asin attribute,
// else the first ASIN-shaped text; the SKU comes from a sku-classed element, else the first
// '1688-' text; either is undefined when neither source exists.
const QString &amazonSuppressed()
{
    static const QString script = dataScript(QStringLiteral(R"JS(
    const rows = all('[data-row-id], .product-row, tr.data-row').filter((r) => innerOf(r).includes('Search Suppressed'));
    const suppressed = rows.map((r) => {
      const text = innerOf(r);
      const asinEl = r.querySelector('[data-asin]');
      const asinMatch = text.match(/B0[A-Z0-9]{8}/);
      const skuEl = r.querySelector('[class*="sku"]');
      const skuMatch = text.match(/1688-[0-9-]+/);
      return {
        asin: asinEl ? asinEl.getAttribute('data-asin') : asinMatch ? asinMatch[0] : undefined,
        sku: skuEl ? skuEl.textContent.trim() : skuMatch ? skuMatch[0] : undefined,
        hasFixButton: !!r.querySelector('a[href*="fix"], button[aria-label*="fix" i], [aria-label*="suppression" i]'),
      };
    });
    return {
      count: suppressed.length,
      suppressed,
      countText: textOf(document, '[class*="search-suppressed"], [class*="suppressed"]'),
    };
)JS"));
    return script;
}

// With no order cards, it answers the text of the first content holder, or of the whole body when
// there is none, cut to 3000 units.
const QString &etsyOrders()
{
    static const QString script = dataScript(QStringLiteral(R"JS(
    const cards = all('[class*="order-card"], [data-order-id], .order-list-item');
    if (cards.length === 0) {
      const holder = document.querySelector('#content, main, .shop-home-section');
      return { format: 'text', text: cut(holder ? innerOf(holder) : innerOf(document.body), 3000) };
    }
    return {
      format: 'rows',
      count: cards.length,
      orders: cards.slice(0, 20).map((c) => ({
        id: textOf(c, '[class*="order-id"], [data-order-id]'),
        buyer: textOf(c, '[class*="buyer-name"]'),
        date: textOf(c, '[class*="date"], time'),
        total: textOf(c, '[class*="price"], [class*="total"]'),
        status: textOf(c, '[class*="status"], [class*="shipping"]'),
        item: textOf(c, '[class*="listing-title"], h3'),
      })),
    };
)JS"));
    return script;
}

// With no cards, it answers the text of the first list, main or root element, which is empty when
// none exists.
const QString &aliexpressOrders()
{
    static const QString script = dataScript(QStringLiteral(R"JS(
    const cards = all('.order-card, [class*="order-item"], [data-order-id]');
    if (cards.length === 0)
      return { format: 'text', text: cut(innerOf(document.querySelector('.order-list, main, #root')), 3000) };
    return {
      format: 'rows',
      count: cards.length,
      orders: cards.slice(0, 20).map((c) => ({
        id: textOf(c, '[class*="order-id"]'),
        date: textOf(c, '[class*="date"], time'),
        total: textOf(c, '[class*="total"], [class*="amount"]'),
        status: textOf(c, '[class*="status"]'),
        item: textOf(c, '[class*="item-title"], [class*="product-name"]'),
      })),
    };
)JS"));
    return script;
}

// The fallback: the main text of the page. No try block: it uses nothing that throws.
const QString &mainText()
{
    // Tries the selectors in order and answers the first element whose trimmed text is non-empty,
    // cut to 4000 units. The last return is reached only when even the body's trimmed text is
    // empty.
    static const QString script = QStringLiteral("(() => {") + kHelpers + QStringLiteral(R"JS(
    for (const sel of ['main', '#content', '#root', '.page-content', 'article', 'body']) {
      const text = innerOf(document.querySelector(sel)).trim();
      if (text) return { text: cut(text, 4000) };
    }
    return { text: cut(innerOf(document.body), 4000) };
})())JS");
    return script;
}

} // namespace

// Several tasks share one script: eBay shipping, returns and feedback all get the order reader,
// and Amazon fixIssues gets the suppressed reader. Any pair not listed, including every 1688 task,
// falls through to mainText.
QString PlatformExtractor::extractor(Platform platform, PlatformTask task)
{
    using T = PlatformTask;
    switch (platform) {
    case Platform::ebay:
        switch (task) {
        case T::orders:
        case T::shipping:
        case T::returns:
        case T::feedback:
            return ebayOrders();
        case T::listings:
        case T::inventory:
            return ebayListings();
        case T::upload:
        case T::reports:
            return ebayUploadResults();
        case T::messages:
            return ebayMessages();
        default:
            break;
        }
        break;
    case Platform::amazon:
        switch (task) {
        case T::orders:
            return amazonOrders();
        case T::listings:
        case T::inventory:
            return amazonListings();
        case T::suppressed:
        case T::fixIssues:
            return amazonSuppressed();
        default:
            break;
        }
        break;
    case Platform::etsy:
        if (task == T::orders)
            return etsyOrders();
        break;
    case Platform::aliexpress:
        if (task == T::orders)
            return aliexpressOrders();
        break;
    case Platform::p1688:
        break;
    }
    return mainText();
}

} // namespace zd
