/*
 * Supports the seller-center tests: SellerCenter sorts each bridge call into a kind, logs it and
 * replies from the answers scripted for that kind. SellerCenterTest builds the home, a TMPDIR
 * inside it and a connected ScriptedBrowser, then tears them down in reverse order. makeWorkbook
 * writes test workbooks by handing an openpyxl script the path and the sheets as compact JSON.
 * sha256Hex gives a lowercase hex digest.
 */
#include "SellerCenterFixture.h"

#include "ExternalTool.h"
#include "listings/aliexpress/AeSellerCenterScripts.h"

#include <QCryptographicHash>
#include <QDir>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <algorithm>

namespace zd::test {

QString SellerCenter::kindOf(const ExtensionCall &call)
{
    if (call.method == "list_open_tabs")
        return "tabs";
    if (call.method == "open_url")
        return "open";
    // Any method other than the two above and eval becomes its own kind under its own name.
    if (call.method != "eval")
        return call.method;
    const QString expression = call.expression();
    // This is checked before the exact script comparisons, so an expression holding this text is
    // "template" whatever else it matches.
    if (expression.contains("downloadblanktemplate"))
        return "template";
    if (expression == AeSellerCenterScripts::freightTemplates())
        return "S1";
    if (expression == AeSellerCenterScripts::importTaskIds())
        return "S2";
    if (expression == AeSellerCenterScripts::openBulkUpload())
        return "S3";
    if (expression == AeSellerCenterScripts::fileInputPresent())
        return "S4";
    if (expression.contains("atob("))
        return "S5";
    if (expression == AeSellerCenterScripts::importTasks())
        return "S6";
    return "eval?";
}

ExtensionAnswer SellerCenter::answer(const ExtensionCall &call)
{
    const QString kind = kindOf(call);
    // The kind is logged before the answer is picked, so the count used in the return below
    // includes this call.
    kinds_ << kind;
    const QList<ExtensionAnswer> answers = answers_.value(kind);
    if (answers.isEmpty()) {
        if (kind == "open")
            return {true, QJsonObject{{"tabId", call.params.value("tabId")}, {"url", call.params.value("url")}}};
        return ExtensionAnswer::failure("nothing scripted for " + kind);
    }
    // The nth call of a kind takes answer n-1, held at the last one: with three answers set, the
    // fifth call gives min(5, 3) - 1 = 2.
    return answers.at(std::min<qsizetype>(kinds_.count(kind), answers.size()) - 1);
}

void SellerCenterTest::SetUp()
{
    TempHomeTest::SetUp();
    QDir().mkpath(homeFile("tmp"));
    // The folder is made first so TMPDIR never points at nothing. The ScopedEnv sits in an
    // optional so TearDown can drop it before the home goes.
    tmpDir_.emplace("TMPDIR", QFile::encodeName(homeFile("tmp")));
    browser = std::make_unique<ScriptedBrowser>(ZD_SOURCE_DIR);
    ASSERT_EQ(browser->problem(), "");
    ASSERT_TRUE(browser->connectExtension());
}

void SellerCenterTest::TearDown()
{
    browser.reset();
    tmpDir_.reset();
    TempHomeTest::TearDown();
}

TaskProgressFn SellerCenterTest::recorder()
{
    return [this](const TaskProgress &p) { progress.push_back(p); };
}

QStringList SellerCenterTest::temporaryLeftovers() const
{
    return QDir(homeFile("tmp")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

QString makeWorkbook(const QString &path, const QJsonArray &sheets)
{
    static const char *script = R"(
import sys, json, openpyxl
wb = openpyxl.Workbook()
wb.remove(wb.active)
for sheet in json.loads(sys.argv[2]):
    ws = wb.create_sheet(sheet["name"])
    for r, cells in sheet.get("rows", {}).items():
        for c, v in enumerate(cells, 1):
            if v is not None:
                ws.cell(row=int(r), column=c, value=v)
    if sheet.get("hidden"):
        ws.sheet_state = "hidden"
wb.save(sys.argv[1])
)";
    QDir().mkpath(QFileInfo(path).path());
    const ToolResult made = runPython(QString::fromUtf8(script),
                                      {path, QString::fromUtf8(QJsonDocument(sheets).toJson(QJsonDocument::Compact))});
    return made.exitCode == 0 ? QString() : QString::fromUtf8(made.err);
}

QJsonObject sheet(const QString &name, const QJsonObject &rows)
{
    return {{"name", name}, {"rows", rows}};
}

QString sha256Hex(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

} // namespace zd::test
