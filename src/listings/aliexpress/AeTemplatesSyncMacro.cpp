/*
 * Runs the template sync task. It picks the categories, keeps those with a known leaf category,
 * asks the first logged-in seller-center tab for a signed template link, and downloads the
 * workbook. It then turns row 2 of each category's sheet into a column definition and merges these
 * into column-defs.json before reloading the layout registry. Each stage needs the previous one's
 * output (tab, address, file, sheets, definitions), and a failing stage ends the run with every
 * mapped category counted as failed. Injected bridge, store, schema and clock take the place of
 * the shared ones.
 */
#include "listings/aliexpress/AeTemplatesSyncMacro.h"

#include "bridge/InChromeClient.h"
#include "core/Paths.h"
#include "core/files/AtomicFile.h"
#include "core/net/HttpClient.h"
#include "core/store/ZadodeduvDB.h"
#include "core/text/Text.h"
#include "listings/aliexpress/AeSellerCenterScripts.h"
#include "listings/aliexpress/AliexpressSchema.h"
#include "listings/xlsx/XlsxCodec.h"
#include "listings/xlsx/XlsxWorkbook.h"
#include "tasks/TaskArgs.h"

#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QTimeZone>
#include <QUrl>

namespace zd {

namespace {

using ae_seller_center::RunFolder;

// This folder is relative to templatesDir(), and the same text prefixes each definition's
// templateFile. The download path and the recorded path therefore agree only while both use this
// constant.
const QString kSyncedFolder = QStringLiteral("fresh-download/synced");
// A reply with fewer bytes than this counts as a failed download even with status 200.
constexpr qint64 kMinTemplateBytes = 1001;
// The row read as the header row of every matched sheet.
constexpr qint64 kHeaderRow = 2;
// Example: "Storage Boxes & Bins" loses its spaces, giving "StorageBoxes&Bins"; lower-cased and
// cut to 8 this becomes "storageb", which is then searched for in sheet names.
constexpr qsizetype kLeafPrefixLength = 8;

QString num(qint64 value)
{
    return QString::number(value);
}

TaskResult outcome(qint64 succeeded, qint64 failed, const QString &summary, QVariantMap metrics = {})
{
    return TaskResult{succeeded, failed, summary, std::move(metrics)};
}

// Pairs each category with its leaf so that position i in the mapped list is position i in the
// request items, which sheetFor relies on.
struct Mapped {
    QString category;
    AeTemplatesSyncMacro::LeafCategory leaf;
};

// The "categories" argument split at commas (empty pieces between commas dropped), each piece
// trimmed and kept even when the trim empties it; nothing without the argument.
std::optional<QStringList> givenCategories(const QVariantMap &args)
{
    const std::optional<QString> given = args::text(args, QStringLiteral("categories"));
    if (!given)
        return std::nullopt;
    QStringList categories;
    // Example: "A, ,B,," splits into "A", " " and "B", which trim to "A", "" and "B". The empty
    // one then ends up unmapped, because no table key is empty.
    for (const QString &piece : given->split(QLatin1Char(','), Qt::SkipEmptyParts))
        categories << text::trimHorizontalSpace(piece);
    return categories;
}

// The store's categories (the AliExpress one, else the source one) without a layout.
QStringList categoriesWithoutLayout(ZadodeduvDB &db, const AliexpressSchema &schema)
{
    // The AliExpress category wins unless it is NULL or empty. A row whose chosen value is NULL
    // fails the != '' test, so it drops out too. DISTINCT keeps each category once.
    const Rows rows = db.query(QStringLiteral("SELECT DISTINCT COALESCE(NULLIF(ae_category, ''), category) AS cat\n"
                                              "FROM products WHERE COALESCE(NULLIF(ae_category, ''), category) != ''"));
    QStringList categories;
    for (const Row &row : rows)
        if (const std::optional<QString> category = row.string(QStringLiteral("cat")); category)
            if (!schema.columns(*category))
                categories << *category;
    return categories;
}

// The sheet of the i-th requested category: the i-th data sheet (the template holds one sheet
// per requested item, in order), else the first whose name contains the leaf name's start.
std::optional<QString> sheetFor(qsizetype index, const QString &leafName, const QStringList &dataSheets)
{
    // Example: with three mapped items but two data sheets, items 0 and 1 take sheets 0 and 1 by
    // position. Item 2 falls back to the name match below.
    if (index < dataSheets.size())
        return dataSheets.at(index);
    QString compact = leafName;
    compact.remove(QLatin1Char(' '));
    const QString prefix = text::lower(compact).left(kLeafPrefixLength);
    for (const QString &sheet : dataSheets)
        if (text::lower(sheet).contains(prefix))
            return sheet;
    // No sheet means the caller skips this category, and it is later counted among the failures.
    return std::nullopt;
}

// One column definition from a header row. Cells are visited left to right, so when two cells
// name the same field or property the rightmost one stays.
QJsonObject definitionFromHeaders(const XlsxCodec::RowText &headers)
{
    // Built once from the table; QHash::insert replaces, so a header listed twice would keep its
    // later field.
    static const QHash<QString, QString> fieldOf = [] {
        QHash<QString, QString> map;
        for (const auto &[header, field] : AeTemplatesSyncMacro::HEADER_FIELD_MAP())
            map.insert(header, field);
        return map;
    }();
    QJsonObject colDef;
    QJsonObject requiredProps;
    QJsonObject optionalProps;
    for (auto cell = headers.begin(); cell != headers.end(); ++cell) {
        QString header = text::trimHorizontalSpace(cell.value());
        if (header.isEmpty())
            continue;
        // Example: "* Product Title" loses the star to become "Product Title", lower-cased
        // "product title", which is productName. A cell holding only "*" is skipped.
        const bool required = header.startsWith(QLatin1Char('*'));
        if (required) {
            header = text::trimHorizontalSpace(header.mid(1));
            if (header.isEmpty())
                continue;
        }
        const qint64 column = cell.key();
        // Known headers go into colDef by field key whether or not they are starred. Unknown
        // headers keep their trimmed original case as property names, split by the star into
        // required and optional.
        if (const auto field = fieldOf.constFind(text::lower(header)); field != fieldOf.constEnd())
            colDef.insert(*field, column);
        else
            (required ? requiredProps : optionalProps).insert(header, column);
    }
    // All three keys are always present, even when a sheet yields empty objects.
    return QJsonObject{{QStringLiteral("colDef"), colDef},
                       {QStringLiteral("requiredProps"), requiredProps},
                       {QStringLiteral("optionalProps"), optionalProps}};
}

// The merge base: the application data folder's column-defs.json; when it is not usable, it is
// set aside (so its contents stay on disk) and, like when there is none, the bundled default
// serves, or nothing.
QJsonObject mergeBase(const AliexpressSchema &schema)
{
    const QString path = AliexpressSchema::appDataColumnDefsPath();
    if (QFileInfo::exists(path)) {
        if (std::optional<QJsonObject> current = AliexpressSchema::readColumnDefs(path))
            return *current;
        // Only after setting the broken file aside does the code fall through to the bundled
        // default. The write later in run then replaces it with a fresh file.
        setFileAside(path, QStringLiteral("unreadable"));
    }
    const QString bundled = schema.bundledColumnDefsPath();
    // With no bundled path the base is empty, so the written file holds only this run's
    // categories.
    if (bundled.isEmpty())
        return {};
    return AliexpressSchema::readColumnDefs(bundled).value_or(QJsonObject());
}

// Compact, keys sorted at every level, and every "/" written as "\/" as the file has always been
// written (a "/" can only stand inside a string in JSON text).
QByteArray serialise(const QJsonObject &definitions)
{
    // QJsonObject holds its keys sorted, which is what gives the sorted order at every level of
    // the compact text.
    QByteArray bytes = QJsonDocument(definitions).toJson(QJsonDocument::Compact);
    bytes.replace("/", "\\/");
    return bytes;
}

} // namespace

// Keys must equal the category text exactly, with case and spacing. The catId and leafName go into
// the page request unchanged.
const QMap<QString, AeTemplatesSyncMacro::LeafCategory> &AeTemplatesSyncMacro::CATEGORY_LEAF_CATIDS()
{
    static const QMap<QString, LeafCategory> table{
        {QStringLiteral("StorageOrganizers"), {QStringLiteral("154102"), QStringLiteral("Storage Boxes & Bins")}},
        {QStringLiteral("KitchenGadgets"), {QStringLiteral("100003249"), QStringLiteral("Fruit & Vegetable Tools")}},
        {QStringLiteral("CleaningTools"), {QStringLiteral("151402"), QStringLiteral("Cleaning Brushes")}},
        {QStringLiteral("GardenHandTools"), {QStringLiteral("100001842"), QStringLiteral("Pruning Tools")}},
        {QStringLiteral("AdhesiveHooks"), {QStringLiteral("200377147"), QStringLiteral("Multi-Purpose Hooks")}},
    };
    return table;
}

const QList<std::pair<QString, QString>> &AeTemplatesSyncMacro::HEADER_FIELD_MAP()
{
    // Keys must already be lower case and trimmed, because definitionFromHeaders lowers the header
    // before the lookup. Several spellings deliberately share one field key, such as the three
    // retail price forms.
    static const QList<std::pair<QString, QString>> table{
        {QStringLiteral("spu code"), QStringLiteral("spuCode")},
        {QStringLiteral("product name"), QStringLiteral("productName")},
        {QStringLiteral("catid"), QStringLiteral("catId")},
        {QStringLiteral("product title"), QStringLiteral("productName")},
        {QString::fromUtf8("一级物流属性"), QStringLiteral("logisticsAttr")},
        {QStringLiteral("product images1"), QStringLiteral("productImage1")},
        {QStringLiteral("product images2"), QStringLiteral("productImage2")},
        {QStringLiteral("product images3"), QStringLiteral("productImage3")},
        {QStringLiteral("product images4"), QStringLiteral("productImage4")},
        {QStringLiteral("product images5"), QStringLiteral("productImage5")},
        {QStringLiteral("product images6"), QStringLiteral("productImage6")},
        {QStringLiteral("unit"), QStringLiteral("unit")},
        {QStringLiteral("sold in"), QStringLiteral("soldIn")},
        {QStringLiteral("brand name"), QStringLiteral("brandName")},
        {QStringLiteral("origin"), QStringLiteral("origin")},
        {QStringLiteral("high-concerned chemical"), QStringLiteral("highConcernedChemical")},
        {QStringLiteral("details description text1"), QStringLiteral("descriptionText1")},
        {QStringLiteral("package weight"), QStringLiteral("packageWeight")},
        {QStringLiteral("package size-length (cm)"), QStringLiteral("packageLength")},
        {QStringLiteral("package size-width (cm)"), QStringLiteral("packageWidth")},
        {QStringLiteral("package size-high (cm)"), QStringLiteral("packageHeight")},
        {QStringLiteral("package size-length(cm)"), QStringLiteral("packageLength")},
        {QStringLiteral("package size-width(cm)"), QStringLiteral("packageWidth")},
        {QStringLiteral("package size-high(cm)"), QStringLiteral("packageHeight")},
        {QStringLiteral("package size-length"), QStringLiteral("packageLength")},
        {QStringLiteral("package size-width"), QStringLiteral("packageWidth")},
        {QStringLiteral("package size-high"), QStringLiteral("packageHeight")},
        {QStringLiteral("daily shipping template"), QStringLiteral("dailyShippingTemplate")},
        {QStringLiteral("service template"), QStringLiteral("serviceTemplate")},
        {QStringLiteral("color"), QStringLiteral("color")},
        {QStringLiteral("size"), QStringLiteral("size")},
        {QStringLiteral("ships from"), QStringLiteral("shipsFrom")},
        {QStringLiteral("retail price (cny)"), QStringLiteral("retailPrice")},
        {QStringLiteral("retail price(cny)"), QStringLiteral("retailPrice")},
        {QStringLiteral("retail price"), QStringLiteral("retailPrice")},
        {QStringLiteral("cargo price(cny)"), QStringLiteral("cargoPrice")},
        {QStringLiteral("cargo price (cny)"), QStringLiteral("cargoPrice")},
        {QStringLiteral("cargo price"), QStringLiteral("cargoPrice")},
        {QStringLiteral("seller warehouse stock"), QStringLiteral("stock")},
        {QStringLiteral("is original box"), QStringLiteral("isOriginalBox")},
        {QStringLiteral("weight(kg)"), QStringLiteral("skuWeight")},
        {QStringLiteral("length(cm)"), QStringLiteral("skuLength")},
        {QStringLiteral("width(cm)"), QStringLiteral("skuWidth")},
        {QStringLiteral("height(cm)"), QStringLiteral("skuHeight")},
        {QString::fromUtf8("物流属性"), QStringLiteral("logisticsAttr")},
    };
    return table;
}

QString AeTemplatesSyncMacro::templatesDir()
{
    return Paths::appDataDir() + QStringLiteral("/aliexpress/templates");
}

QString AeTemplatesSyncMacro::templateFileName(const QDateTime &now)
{
    // Only the UTC date is used, so two runs on the same UTC day produce the same name, and the
    // later download replaces the earlier file.
    return QStringLiteral("ae-templates-") + now.toTimeZone(QTimeZone::utc()).date().toString(Qt::ISODate) +
           QStringLiteral(".xlsx");
}

TaskResult AeTemplatesSyncMacro::run(const QVariantMap &args, const TaskProgressFn &progress,
                                     std::stop_token stop) const
{
    AliexpressSchema &schema = schema_ ? *schema_ : AliexpressSchema::shared();
    InChromeClient &chrome = chrome_ ? *chrome_ : InChromeClient::shared();
    // Loading layouts first lets categoriesWithoutLayout see every layout already on disk before
    // it decides which categories need a template.
    schema.loadClothingColumns();

    const QStringList categories = [&] {
        // Given categories are used as they stand, including ones that already have a layout.
        if (std::optional<QStringList> given = givenCategories(args))
            return *given;
        return categoriesWithoutLayout(db_ ? *db_ : ZadodeduvDB::shared(), schema);
    }();
    // Nothing to sync ends the run with zero counts and no failure.
    if (categories.isEmpty())
        return outcome(0, 0,
                       QString::fromUtf8("所有商品类目都已有模板列定义，无需同步。(All product categories already have "
                                         "template column defs.)"));

    QList<Mapped> mapped;
    QStringList unmapped;
    for (const QString &category : categories) {
        const auto leaf = CATEGORY_LEAF_CATIDS().constFind(category);
        if (leaf != CATEGORY_LEAF_CATIDS().constEnd())
            mapped.append({category, *leaf});
        else
            unmapped << category;
    }
    const QString unmappedList = unmapped.join(QStringLiteral(", "));
    // When no category maps, every category counts as failed. The unmapped list is kept for the
    // final summary otherwise.
    if (mapped.isEmpty())
        return outcome(0, categories.size(),
                       QString::fromUtf8("没有已知 catId 的类目可同步。未映射: ") + unmappedList +
                           QString::fromUtf8("。请联系支持添加类目映射。"));
    // n counts mapped categories only; every failure from here to the final result reports n
    // failed.
    const qint64 n = mapped.size();
    QStringList mappedNames;
    for (const Mapped &entry : mapped)
        mappedNames << entry.category;
    reportProgress(progress, 0, n, QStringLiteral("Syncing templates for: ") + mappedNames.join(QStringLiteral(", ")));

    // The seller-center tab and its channel id.
    const QList<inchrome::Tab> tabs = ae_seller_center::sellerCenterTabs(chrome, stop);
    if (tabs.isEmpty())
        return outcome(0, n,
                       QString::fromUtf8("未找到已登录的速卖通卖家中心标签页。请在 Chrome 打开 ") +
                           ae_seller_center::host() + QString::fromUtf8(" 并登录后重试。"));
    // Only the first seller-center tab is used, and its channel id goes into the request.
    const inchrome::Tab &tab = tabs.first();
    const QString channelId = ae_seller_center::channelIdOf(tab);

    // The signed download address, asked for in the page.
    QList<AeSellerCenterScripts::TemplateItem> items;
    for (const Mapped &entry : mapped)
        items.append({entry.leaf.catId, entry.leaf.leafName});
    reportProgress(progress, 0, n, QString::fromUtf8("Requesting template download URL from seller center…"));
    const QVariant answer = chrome.eval(tab.tabId, AeSellerCenterScripts::templateRequest(items, channelId), stop);
    const bool isText = answer.typeId() == QMetaType::QString;
    const QString answerText = isText ? answer.toString() : QString();
    // Three checks in turn: the eval gave a text, the text starts with "http", and it parses as a
    // URL in strict mode. An ERR text from the script fails the second check and is shown in the
    // summary.
    if (!isText || !answerText.startsWith(QLatin1String("http")) || !QUrl(answerText, QUrl::StrictMode).isValid())
        return outcome(0, n,
                       QString::fromUtf8("模板下载请求失败：") +
                           (isText ? answerText : QStringLiteral("unexpected eval result")) +
                           QString::fromUtf8("。请确认卖家中心已登录。"));

    // The template workbook.
    const QString syncedDir = templatesDir() + QLatin1Char('/') + kSyncedFolder;
    Paths::requireDir(syncedDir);
    // The injected clock, when set, dates the file; otherwise the current UTC time does.
    const QString fileName = templateFileName(options_.clock ? options_.clock() : QDateTime::currentDateTimeUtc());
    const QString templatePath = syncedDir + QLatin1Char('/') + fileName;
    const HttpResponse reply = ae_seller_center::download(answerText, options_.download, stop);
    if (reply.status != 200 || reply.body.size() < kMinTemplateBytes)
        return outcome(0, n,
                       QString::fromUtf8("模板文件下载失败 (HTTP ") + num(reply.status) + QStringLiteral(", ") +
                           num(reply.body.size()) + QString::fromUtf8(" bytes)。签名链接可能已过期，请重试。"));
    // The workbook is written before parsing, so it stays on disk even when no sheet parses; that
    // failure message names its path.
    writeFileAtomically(templatePath, reply.body, 0644, TemporarySweep::OwnFolder);
    reportProgress(progress, 0, n,
                   QStringLiteral("Downloaded ") + fileName + QStringLiteral(" (") + num(reply.body.size() / 1024) +
                       QString::fromUtf8(" KB) — indexing columns…"));

    // One definition per category whose sheet has a readable header row.
    QMap<QString, QJsonObject> collected;
    QStringList syncedPairs;
    {
        // The block limits the run folder's lifetime to the workbook pass.
        const RunFolder folder(QStringLiteral("ae-tpl-sync"));
        XlsxCodec::modify(templatePath, folder.file(QStringLiteral("ae-tpl-sync-probe.xlsx")),
                          [&](XlsxCodec::Workbook &workbook) {
                              QStringList dataSheets = workbook.sheetNames();
                              // removeIf keeps the workbook order of the remaining data sheets, so
                              // position i still lines up with the i-th requested item.
                              dataSheets.removeIf([](const QString &name) { return !ae_seller_center::isDataSheet(name); });
                              for (qsizetype i = 0; i < mapped.size(); ++i) {
                                  const Mapped &entry = mapped.at(i);
                                  const std::optional<QString> sheet = sheetFor(i, entry.leaf.leafName, dataSheets);
                                  if (!sheet)
                                      continue;
                                  XlsxCodec::RowText headers;
                                  // Only an Error while reading the header row skips the category;
                                  // the other categories still go ahead.
                                  try {
                                      headers = workbook.readRow(*sheet, kHeaderRow);
                                  } catch (const Error &) {
                                      continue;
                                  }
                                  QJsonObject definition = definitionFromHeaders(headers);
                                  // The relative path, so the definition stays valid wherever the
                                  // application data folder lives.
                                  definition.insert(QStringLiteral("templateFile"),
                                                    kSyncedFolder + QLatin1Char('/') + fileName);
                                  definition.insert(QStringLiteral("sheetName"), *sheet);
                                  definition.insert(QStringLiteral("catId"), entry.leaf.catId);
                                  collected.insert(entry.category, definition);
                                  syncedPairs << entry.category + QString::fromUtf8("→") + *sheet;
                              }
                          });
    }
    if (collected.isEmpty())
        return outcome(0, n, QString::fromUtf8("模板下载成功但未能解析任何工作表的列定义。文件: ") + templatePath);

    // column-defs.json, then the registry reloaded from it.
    QJsonObject definitions = mergeBase(schema);
    for (auto it = collected.begin(); it != collected.end(); ++it)
        definitions.insert(it.key(), it.value());
    const QByteArray bytes = serialise(definitions);
    const QString columnDefsPath = AliexpressSchema::appDataColumnDefsPath();
    Paths::requireDir(QFileInfo(columnDefsPath).path());
    // The file is written before the flush and reload so that the registry reads the new
    // definitions; the reload count goes into the summary.
    writeFileAtomically(columnDefsPath, bytes, 0644, TemporarySweep::OwnFolder);
    schema.flushDynamicColumns();
    const qint64 loaded = schema.loadClothingColumns().loaded;

    const qint64 k = collected.size();
    QString summary = QString::fromUtf8("已同步 ") + num(k) + QString::fromUtf8(" 个类目的模板列定义（") +
                      syncedPairs.join(QStringLiteral(", ")) + QString::fromUtf8("），") +
                      QString::fromUtf8("模板已保存到 App Support，无需重启即可导出。") +
                      QStringLiteral("Schema reloaded: ") + num(loaded) + QStringLiteral(" dynamic sheets.");
    if (!unmapped.isEmpty())
        summary += QString::fromUtf8(" 未映射类目（需要添加 catId）: ") + unmappedList + QString::fromUtf8("。");
    // Example: three mapped categories plus two unmapped, with two definitions collected, give 2
    // succeeded and (3 − 2) + 2 = 3 failed.
    return outcome(k, (n - k) + unmapped.size(), summary,
                   {{QStringLiteral("templateFile"), templatePath}, {QStringLiteral("channelId"), channelId}});
}

} // namespace zd
