#pragma once

#include "support/FakeHttpServer.h"
#include "support/ScopedEnv.h"
#include "support/ScriptedBrowser.h"
#include "support/TempHome.h"
#include "tasks/TaskMacro.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace zd::test {

// The seller's browser with a seller-center tab, as the AliExpress macros see it through the
// program's bridge: each call is sorted by what it is ("tabs", "open", "template" for
// the blank-template request, "S1" to "S6" for the publisher's page scripts) and answered from
// the answers the test set for that kind, in turn, the last one again and again.
class SellerCenter {
public:
    static ExtensionAnswer value(const QJsonValue &value) { return {true, QJsonObject{{"value", value}}}; }
    static ExtensionAnswer tabs(const QJsonArray &tabs) { return {true, tabs}; }
    // One listed tab.
    static QJsonObject tab(qint64 id, const QString &url) { return {{"tabId", id}, {"url", url}}; }

    void set(const QString &kind, QList<ExtensionAnswer> answers) { answers_[kind] = std::move(answers); }
    // open_url answers with the tab and the address opened unless set otherwise.
    ExtensionAnswer answer(const ExtensionCall &call);

    static QString kindOf(const ExtensionCall &call);
    // The kinds of the calls so far, in order.
    const QStringList &kinds() const { return kinds_; }
    qsizetype count(const QString &kind) const { return kinds_.count(kind); }

private:
    QMap<QString, QList<ExtensionAnswer>> answers_;
    QStringList kinds_;
};

// A temporary home with the program's bridge server and client, the extension stand-in playing
// a SellerCenter, a fake web server for downloads and TMPDIR inside the home (so a test sees
// what a run leaves in the temporary folder).
class SellerCenterTest : public TempHomeTest {
protected:
    void SetUp() override;
    void TearDown() override;

public:
    // Runs the operation while the stand-in answers as `center` says.
    template <typename Fn> auto serve(Fn operation) -> decltype(operation())
    {
        return browser->serve([this](const ExtensionCall &call) { return center.answer(call); }, std::move(operation));
    }
    // The progress callback that records into `progress`.
    TaskProgressFn recorder();
    // What the run left in the temporary folder.
    QStringList temporaryLeftovers() const;

    std::unique_ptr<ScriptedBrowser> browser;
    SellerCenter center;
    FakeHttpServer web;
    std::vector<TaskProgress> progress;

private:
    std::optional<ScopedEnv> tmpDir_;
};

// Writes an xlsx workbook with openpyxl: sheets in order, each {"name", "rows": {"<row>":
// [cells...]}, "hidden": bool}; a null cell stays empty. Empty when it worked, else why not.
QString makeWorkbook(const QString &path, const QJsonArray &sheets);
QJsonObject sheet(const QString &name, const QJsonObject &rows = {});

QString sha256Hex(const QByteArray &bytes);

} // namespace zd::test
