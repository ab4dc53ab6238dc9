#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace zd {

// The scripts template sync and the bulk-upload publisher evaluate in the seller's
// seller-center tab. Those that ask the seller center go through the page's own request
// facility (window.lib.mtop) and never reject on its reply: they resolve texts whose prefix
// says what happened ("LIST ", "SKIP ", "ERR ", "INJECTED "). Every value from outside enters a
// script as a JavaScript string literal (PlatformPageScripts::jsStringLiteral).
struct AeSellerCenterScripts {
    AeSellerCenterScripts() = delete;

    // One leaf category of a blank-template request.
    struct TemplateItem {
        QString catId;
        QString leafName;
    };

    // The download address of a blank bulk-upload template for the items: the address (a text
    // beginning with "http"), "ERR no lib.mtop on this page", or "ERR " and the start of what
    // the seller center answered. The channel id goes into the request only when not empty.
    static QString templateRequest(const QList<TemplateItem> &items, const QString &channelId);

    // The store's freight templates: "LIST " + the start of the reply's data as JSON, or a text
    // beginning with "SKIP " when they cannot be had.
    static const QString &freightTemplates();
    // The ids of the first page of the import history as a JSON list; "[]" when the request
    // fails. Rejects on a page without the request facility.
    static const QString &importTaskIds();
    // Clicks the first "Bulk Upload" / "批量上传" button: "ok", or "ERR no Bulk Upload button".
    static const QString &openBulkUpload();
    // Whether the upload drawer's file input is there (a boolean).
    static const QString &fileInputPresent();
    // Hands the workbook to the drawer's file input as if the seller had picked it, then fires
    // "change": "INJECTED " + the size the input holds, or "ERR " + why.
    static QString injection(const QByteArray &base64, const QString &fileName);
    // The first page of the import history as a JSON list of {id, created, statusCode,
    // statusDesc, ok, fail, report}; "[]" when the request fails.
    static const QString &importTasks();
};

} // namespace zd
