#pragma once

#include <QString>

namespace zd {

// The scripts the back-office shortcuts run in the seller's pages (through the bridge's "eval"),
// besides the per-page data scripts of PlatformExtractor.
class PlatformPageScripts {
public:
    PlatformPageScripts() = delete;

    // The page snapshot: a function called at once whose value is a JSON text of {title, url,
    // h1 (null when missing or empty), rowCount, rowSamples (up to 8, white space collapsed, 400
    // units each), countHints, matchedSelectors [{sel, count}] (largest count first), pageText
    // (4000 units)}, or of {error}. Rows are found with ten table and list-row selectors in the
    // document and, depth first, in every open shadow root down to depth 8; the search visits at
    // most 20,000 elements in all.
    static const QString &snapshot();

    // The upload scripts: asynchronous functions called at once that rebuild the file from its
    // Base64 text, attach it to the page's file input and answer "ok: file=<count>
    // filename=<name>..." or "ERROR: ...". eBay's also presses the page's "Upload report" button
    // (looked for in shadow roots too); Amazon's finds the input inside the shadow root of
    // kat-file-upload and presses nothing. `base64` must be standard Base64 and `mimeType` one
    // of the program's fixed types; the name may hold any character.
    static QString ebayUpload(const QString &fileName, const QByteArray &base64, const QString &mimeType);
    static QString amazonUpload(const QString &fileName, const QByteArray &base64, const QString &mimeType);

    // The text as a JavaScript string literal: JSON's quoting with U+2028 and U+2029 escaped too.
    static QString jsStringLiteral(const QString &text);
};

} // namespace zd
