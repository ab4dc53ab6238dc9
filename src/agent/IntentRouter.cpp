/*
 * Routes a user's message to a fixed answer, a database count, a platform page, a listing post or
 * a named task, using plain substring tests, and separately repairs text whose UTF-8 bytes were
 * read in a single-byte encoding. A Rules object, built once on first use, holds every word table
 * and the four bilingual answers loaded from resources. Message runs the input through text::lower
 * once and supplies the tests. zadodeduvMiniMacroMatch tries its rules in a fixed order and
 * returns the first hit, passing messages that name a platform to platformRules.
 * recoverMojibakedUTF8 re-encodes text through three single-byte encoders and keeps the first
 * UTF-8 decoding that contains a CJK ideograph.
 */
#include "agent/IntentRouter.h"

#include "core/ResourceText.h"
#include "core/text/Text.h"

#include <QHash>
#include <QStringList>

#include <array>
#include <initializer_list>
#include <vector>

// Q_INIT_RESOURCE cannot be used inside a namespace, so registering the answers resource happens
// in this global-scope function, which the Rules constructor calls.
static void initAnswerResources()
{
    Q_INIT_RESOURCE(answers);
}

namespace zd {

namespace {

using Match = ZadodeduvMacroMatch;

// Converts UTF-8 literals into a QStringList, so every table below can mix Chinese and English
// words in one list.
QStringList words(std::initializer_list<const char *> list)
{
    QStringList out;
    out.reserve(qsizetype(list.size()));
    for (const char *word : list)
        out << QString::fromUtf8(word);
    return out;
}

// A row of words and what it stands for.
template <typename T> struct Row {
    QStringList words;
    T value;
};

// The four fixed answers, in both languages, as the resource files hold them.
struct FixedAnswer {
    QString zh;
    QString en;

    // Only the exact code "zh" selects the Chinese text; any other language code, the empty one
    // included, gets the English text.
    const QString &in(const QString &lang) const { return lang == QLatin1String("zh") ? zh : en; }
};

// Reads ":/answers/<name>.zh.md" and ":/answers/<name>.en.md"; for "identity" these are
// :/answers/identity.zh.md and :/answers/identity.en.md. A missing resource gives an empty string,
// not an error, so that answer is then empty.
FixedAnswer loadAnswer(const char *name)
{
    const QString stem = QStringLiteral(":/answers/") + QString::fromUtf8(name);
    return {resourceText(stem + QStringLiteral(".zh.md")).value_or(QString()),
            resourceText(stem + QStringLiteral(".en.md")).value_or(QString())};
}

// Every table of the rules, built once.
struct Rules {
    // The word tables are already filled by their member initialisers. The answers are assigned in
    // the body because the resource must be registered before resourceText can read it.
    Rules()
    {
        initAnswerResources();
        capability = loadAnswer("capability");
        releaseNotes = loadAnswer("release-notes");
        claimImport = loadAnswer("claim-import");
        identity = loadAnswer("identity");
    }

    // Words that keep the capability and release-notes answers away: a message about a
    // platform, a page or a number wants that, not a presentation.
    const QStringList gate =
        words({"ebay", "amazon", "etsy", "aliexpress", "速卖通", "1688", "taobao", "淘宝",   "查看", "打开",
               "发布", "上架",   "下架", "发货",       "订单",   "物流", "多少",   "有多少", "数量", "how many"});
    // The same without its four counting words: "你的模型参数是多少" is still about the model.
    const QStringList identityGate = gate.mid(0, 16);

    // (first, second); an empty second word always matches.
    const std::vector<std::pair<QString, QString>> capabilityPairs = [] {
        const std::pair<const char *, const char *> pairs[] = {
            {"你好", "做什么"},        {"你好", "能做"},   {"你好", "介绍"},     {"你能", "做什么"},
            {"你能", "做点什么"},      {"can you do", ""}, {"what can you", ""}, {"介绍一下", ""},
            {"能做什么", ""},          {"有哪些功能", ""}, {"有什么功能", ""},   {"zadodeduv", "做什么"},
            {"zadodeduv", "什么功能"},
        };
        std::vector<std::pair<QString, QString>> out;
        for (const auto &[first, second] : pairs)
            out.emplace_back(QString::fromUtf8(first), QString::fromUtf8(second));
        return out;
    }();
    const QStringList releaseNotesPhrases = words({"更新了什么", "更新内容", "新功能", "有什么新", "what's new",
                                                   "whats new", "release notes", "changelog", "新版本", "版本更新"});
    const QStringList claimImportPhrases =
        words({"导入认领", "认领的商品", "导入已认领", "import claimed", "import my claimed"});
    // The spaces make " you " match only as a separate word with something before it. A message
    // that begins with "you " therefore needs the startsWith test in zadodeduvMiniMacroMatch.
    const QStringList addressing = words({"你", " you ", " you?", "your ", "zadodeduv"});
    const QStringList identityPhrases =
        words({"你是谁",   "你是什么", "你是哪",     "你叫什么",    "你的模型",        "你的参数",   "你用什么",
               "你跑的",   "你是几",   "你多大",     "什么模型",    "哪个模型",        "什么 ai",    "什么大模型",
               "模型参数", "参数量",   "多少 b",     "多少参数",    "who are you",     "what model", "which model",
               "what llm", "what ai",  "your model", "your params", "model parameters"});

    // Catalogue size is asked either by one of these fixed phrases or by a catalogue word together
    // with a size word, as in "how big is the catalog".
    const QStringList catalogSize = words({"catalog size", "size of the catalog", "size of catalog"});
    const QStringList catalogWords = words({"catalog", "目录"});
    const QStringList sizeWords = words({"how big", "how large", "多大"});

    // Gates the counting rows; "how many" and 多少 are also in gate, so a counting message never
    // gets the capability or release-notes answers.
    const QStringList countingWords = words({"how many", "多少", "有多少", "数量", "count of", "count("});
    // Counting rows: what a question names, and the count that answers it (none: the catalogue).
    struct Count {
        QStringList words;
        std::optional<Match::DatabaseCount> statement;
    };
    // Rows are tried in order and the first row whose word appears wins. "new product" sits before
    // the catalogue row, so "how many new products" gets the discovered count rather than
    // CatalogCount.
    const std::vector<Count> counts = [] {
        // Pairs the label shown for a count with the SQL text that computes it.
        const auto count = [](const char *label, const char *sql) {
            return Match::DatabaseCount{QString::fromUtf8(label), QString::fromUtf8(sql)};
        };
        return std::vector<Count>{
            {words({"discover", "发现", "采集到", "scraped", "new product", "新产品"}),
             count("新发现的 1688 产品",
                   "SELECT COUNT(*) AS n FROM product_sources.products WHERE status='discovered'")},
            {words({"authorized", "授权"}),
             count("已通过卖家品牌授权的产品", "SELECT COUNT(*) AS n FROM product_sources.authorized_products")},
            {words({"ready", "ae_enriched", "准备上架"}),
             count("可上架的产品", "SELECT COUNT(*) AS n FROM product_sources.products WHERE status='ae_enriched'")},
            {words({"brand", "品牌"}), count("封禁品牌", "SELECT COUNT(*) AS n FROM product_sources.brand_list")},
            {words({"catalog", "目录", "product", "产品", "商品"}), std::nullopt},
            {words({"violation", "违规"}),
             count("AliExpress 违规通知", "SELECT COUNT(*) AS n FROM aliexpress_source.violations")},
        };
    }();

    // Order matters because only the first matching row is used. "aliexpress" and 速卖通 both map to
    // Platform::aliexpress, and 易贝 maps to Platform::ebay.
    const std::vector<Row<Platform>> platforms{
        {words({"ebay"}), Platform::ebay},
        {words({"amazon"}), Platform::amazon},
        {words({"etsy"}), Platform::etsy},
        {words({"1688"}), Platform::p1688},
        {words({"aliexpress"}), Platform::aliexpress},
        {words({"速卖通"}), Platform::aliexpress},
        {words({"易贝"}), Platform::ebay},
    };

    // Page rows, tried in order: earlier rows win ("ebay promoted listings" is about ads).
    const std::vector<Row<PlatformTask>> pages{
        {words({"account health", "账户健康", "账号健康", "店铺健康", "健康度", "seller performance",
                "performance dashboard", "卖家表现"}),
         PlatformTask::accountHealth},
        {words({"pricing dashboard", "定价", "价格管理", "价格仪表板", "管理价格"}), PlatformTask::pricing},
        {words({"vacation mode", "vacation", "暂停店铺", "店铺休假", "下店", "店铺暂停"}), PlatformTask::vacation},
        {words({"shop settings", "shop preferences", "店铺设置", "店铺政策", "店铺资料", "店铺信息", "account settings",
                "账户设置", "账号设置"}),
         PlatformTask::shopSettings},
        {words({"promoted listings", "ppc", "etsy ads", "ebay ads", "sponsored", "推广", "推广商品", "广告位", "广告"}),
         PlatformTask::ads},
        {words({"promotions", "discount", "coupon", "sales campaign", "促销", "优惠", "折扣", "优惠券"}),
         PlatformTask::promotions},
        {words({"business report", "business reports", "报表", "经营报表", "销售报表", "流量报表"}),
         PlatformTask::reports},
        {words({"tax settings", "tax setup", "sales tax", "税务设置", "税率设置", "销售税"}),
         PlatformTask::taxSettings},
        {words({"image manager", "imaging manage", "替换主图", "替换图片", "图片管理"}), PlatformTask::imageManager},
        {words({"1099-k", "1099k", "tax forms", "tax form", "tax report", "税务", "税单", "报税", "纳税"}),
         PlatformTask::taxes},
        {words({"add product", "add a product", "添加产品", "添加新产品", "新建产品", "新增产品", "create a product"}),
         PlatformTask::addProduct},
        {words({"shipping profile", "shipping profiles", "shipping preset", "运费模板", "运输模板", "配送模板"}),
         PlatformTask::shippingProfiles},
        {words({"ipi", "inventory performance", "inventory planning", "库存绩效", "库存绩效指数", "ipi 分数"}),
         PlatformTask::inventoryIPI},
        {words({"搜索", "search", "找货源", "找供应商", "选品", "supplier search"}), PlatformTask::search},
        {words({"brand registry", "trademark", "品牌注册", "商标", "brand services"}), PlatformTask::brandRegistry},
        {words({"voice of customer", "voc", "买家之声", "顾客之声", "客户之声"}), PlatformTask::voiceOfCustomer},
        {words({" violations", "违规", "处罚"}), PlatformTask::violations},
        {words({" returns", "退货", "退款", "售后"}), PlatformTask::returns},
        {words({"dispute", "disputes", "cases", "a-to-z", "a to z", "纠纷", "争议", "客诉", "买家投诉"}),
         PlatformTask::disputes},
        {words({"fba shipment", "fba shipments", "inbound shipment", "fba 入仓", "fba 发货计划", "补货计划"}),
         PlatformTask::fbaShipments},
        {words({"international selling", "international shipping", "国际销售", "海外销售", "国际配送"}),
         PlatformTask::international},
        {words({"gtin exemption", "gtin 豁免", "无 gtin", "无条码", "豁免 gtin"}), PlatformTask::gtinExemption},
        {words({"pattern", "etsy pattern", "独立站", "建站"}), PlatformTask::pattern},
        {words({"wallet", "钱包", "余额", "结算", "payout", "payouts", "settlement", "disbursement", "我的钱包",
                "资金管理", "资金流水"}),
         PlatformTask::wallet},
        {words({"performance notifications", "系统通知", "性能通知", "amazon 通知"}), PlatformTask::notifications},
        {words({"watchlist", "favorites", "我的收藏", "收藏夹", "收藏列表"}), PlatformTask::favorites},
        {words({"销量", "销售数据", "数据分析", "统计数据", " analytics", " stats", "shop stats", "店铺统计"}),
         PlatformTask::analytics},
        {words({"主页", "首页", "概览", "overview", "home page", "dashboard home"}), PlatformTask::dashboard},
        {words({"今天的订单", "今日订单", "今天 订单", "today's orders", "today orders", "最近订单"}),
         PlatformTask::ordersToday},
        {words({"bulk editor", "bulk edit", "批量编辑", "批量修改", "ebay bulk"}), PlatformTask::bulkEditor},
        {words({" listings", "库存", "在售产品", "店铺管理", "卖家中心", "shop manager", "seller hub", "seller central",
                "管理后台", "店铺后台", "工作台"}),
         PlatformTask::listings},
        {words({" messages", "消息", "买家消息", "客户消息", "阿里旺旺", "旺旺", "旺旺消息", "wangwang"}),
         PlatformTask::messages},
        {words({" shipping", "物流", "发货状态", "发货", "运单"}), PlatformTask::shipping},
        {words({" orders", "订单"}), PlatformTask::orders},
        {words({" feedback", "评价", "反馈", "评论", "reviews", "买家反馈", "buyer feedback"}), PlatformTask::feedback},
    };

    // The trailing spaces require a following word, as in "open ebay". platformRules checks these
    // last, so an open request that names no page lands on the listings page.
    const QStringList openWords = words({"打开", "open ", "go to ", "登录", "log in", "sign in"});

    // These four are default-constructed, then assigned in the constructor body after
    // initAnswerResources has run.
    FixedAnswer capability;
    FixedAnswer releaseNotes;
    FixedAnswer claimImport;
    FixedAnswer identity;
};

// The function-local static is built on the first call, even when several threads call at once,
// and every later call shares the same tables.
const Rules &rules()
{
    static const Rules instance;
    return instance;
}

// The normalised message and the substring tests every rule is made of.
class Message {
public:
    // Writes 亚马逊 as "amazon" after text::lower, so every later test sees one spelling, the amazon
    // platform row and "amazon 通知" included.
    explicit Message(const QString &text)
        : t_(text::lower(text).replace(QStringLiteral("亚马逊"), QStringLiteral("amazon")))
    {
    }

    const QString &text() const { return t_; }
    bool has(const QString &word) const { return t_.contains(word); }
    bool has(const char *word) const { return t_.contains(QString::fromUtf8(word)); }
    // Stops at the first word found; an empty list gives false.
    bool hasAny(const QStringList &list) const
    {
        for (const QString &word : list)
            if (t_.contains(word))
                return true;
        return false;
    }
    bool hasAny(std::initializer_list<const char *> list) const
    {
        for (const char *word : list)
            if (has(word))
                return true;
        return false;
    }

private:
    QString t_;
};

// Wraps any of the action kinds into a Match, moving the action in.
Match match(auto action)
{
    return Match{std::move(action)};
}

Match answer(const FixedAnswer &fixed, const QString &lang)
{
    return match(Match::StaticAnswer{fixed.in(lang)});
}

Match runTask(const char *name)
{
    return match(Match::RunTask{QString::fromUtf8(name)});
}

// Rules 9 to 15: the message names platform p.
std::optional<Match> platformRules(const Message &t, Platform p)
{
    const Rules &r = rules();
    // For aliexpress only, a spreadsheet upload or a product publish goes to the bulk-upload task
    // before the general posting rule below can see it. So "速卖通 发布 商品" ends here, not in
    // PostListings.
    if (p == Platform::aliexpress &&
        ((t.has("上传") && t.hasAny({"表格", "excel", "xlsx"})) || (t.has("发布") && t.hasAny({"商品", "产品"})) ||
         (t.has("upload") && t.hasAny({"excel", "spreadsheet", "xlsx"})) ||
         (t.has("publish") && t.hasAny({"product", "listing"}))))
        return runTask("ae-bulk-upload-publish");

    // Spreadsheet generation. etsy and 1688 have no generator, so their cases break and the
    // message falls through to the posting and page rules.
    if ((t.has("生成") && t.hasAny({"表格", "excel", "xlsx", "csv"})) ||
        (t.has("generate") && t.hasAny({"excel", "spreadsheet", "csv"})) ||
        (t.has("导出") && t.hasAny({"表格", "excel", "商品"}))) {
        switch (p) {
        case Platform::ebay:
            return runTask("ebay-csv-gen");
        case Platform::amazon:
            return runTask("amazon-excel-gen");
        case Platform::aliexpress:
            return runTask("aliexpress-excel-gen");
        case Platform::etsy:
        case Platform::p1688:
            break;
        }
    }

    // For posting, ebay and amazon pair a generator task with the upload page, and etsy pairs a
    // draft task with the listings page. aliexpress and 1688 fall through to the page rows.
    if ((t.has("post") && t.hasAny({"listing", "product"})) || t.has("上架") ||
        (t.has("上传") && t.hasAny({"产品", "商品", "listing"})) ||
        (t.has("发布") && t.hasAny({"产品", "商品", "listing", "新"})) || (t.has("发") && t.has("新商品")) ||
        t.hasAny({"publish listing", "publish new", "create listing"})) {
        switch (p) {
        case Platform::ebay:
            return match(Match::PostListings{p, QStringLiteral("ebay-csv-gen"), PlatformTask::upload});
        case Platform::etsy:
            return match(Match::PostListings{p, QStringLiteral("etsy-draft"), PlatformTask::listings});
        case Platform::amazon:
            return match(Match::PostListings{p, QStringLiteral("amazon-excel-gen"), PlatformTask::upload});
        case Platform::aliexpress:
        case Platform::p1688:
            break;
        }
    }

    // Orders plus a shipping word must go to the orders page here. Otherwise the shipping row,
    // which comes before the orders row in Rules::pages, would win: "ebay 订单 物流" would open
    // shipping.
    if (t.hasAny({"订单", " orders"}) && t.hasAny({"物流", "发货", "运单", " shipping"}))
        return match(Match::PlatformGo{p, PlatformTask::orders});
    // The first page row with any of its words wins, so the row order in Rules::pages is the
    // priority.
    for (const Row<PlatformTask> &row : r.pages)
        if (t.hasAny(row.words))
            return match(Match::PlatformGo{p, row.value});
    if (t.hasAny(r.openWords))
        return match(Match::PlatformGo{p, PlatformTask::listings});
    // The caller returns this result directly, so a message naming a platform but matching nothing
    // here gets no match at all.
    return std::nullopt;
}

} // namespace

// Flattens every word the router tests into one list. It drops the empty second words of the
// capability pairs and keeps each word once.
QStringList intentRouterWords()
{
    const Rules &r = rules();
    QStringList all = r.gate + r.releaseNotesPhrases + r.claimImportPhrases + r.addressing + r.identityPhrases +
                      r.catalogSize + r.catalogWords + r.sizeWords + r.countingWords + r.openWords;
    for (const auto &[first, second] : r.capabilityPairs)
        all << first << second;
    for (const Rules::Count &row : r.counts)
        all += row.words;
    for (const Row<Platform> &row : r.platforms)
        all += row.words;
    for (const Row<PlatformTask> &row : r.pages)
        all += row.words;
    all.removeAll(QString());
    all.removeDuplicates();
    return all;
}

// std::visit picks the overload for the action's kind. A platform page gives "platformGo:", the
// platform's rawValue, ":" and the task's rawValue; a task run appends its task name.
QString ZadodeduvMacroMatch::kindLabel() const
{
    struct Label {
        QString operator()(const PlatformGo &go) const
        {
            return QStringLiteral("platformGo:") + rawValue(go.platform) + QLatin1Char(':') + rawValue(go.task);
        }
        QString operator()(const DatabaseCount &) const { return QStringLiteral("databaseCount"); }
        QString operator()(const PostListings &post) const
        {
            return QStringLiteral("postListings:") + rawValue(post.platform);
        }
        QString operator()(const StaticAnswer &) const { return QStringLiteral("staticAnswer"); }
        QString operator()(const RunTask &run) const { return QStringLiteral("runTask:") + run.taskName; }
        QString operator()(const CatalogCount &) const { return QStringLiteral("catalogCount"); }
    };
    return std::visit(Label{}, action);
}

// The rules run in a fixed order and the first hit wins: capability, release notes, claim import,
// identity, catalogue size, counts, template sync, then the first platform named.
std::optional<ZadodeduvMacroMatch> zadodeduvMiniMacroMatch(const QString &text, const QString &lang)
{
    const Rules &r = rules();
    const Message t(text);

    // Any gate word, such as a platform name or "how many", skips both answers. "what can you do
    // on ebay" does not get the capability answer and goes on to the later rules.
    if (!t.hasAny(r.gate)) {
        for (const auto &[first, second] : r.capabilityPairs)
            if (t.has(first) && (second.isEmpty() || t.has(second)))
                return answer(r.capability, lang);
        if (t.hasAny(r.releaseNotesPhrases))
            return answer(r.releaseNotes, lang);
    }

    // Claim import has no gate, so a message that names a platform can still get this answer.
    if (t.hasAny(r.claimImportPhrases))
        return answer(r.claimImport, lang);

    // startsWith covers a message that opens with "you ", which " you " cannot match because no
    // space precedes it there.
    const bool addressed = t.hasAny(r.addressing) || t.text().startsWith(QLatin1String("you "));
    // identityGate still holds the platform names, so "who are you on amazon" misses this rule and
    // reaches the platform rules.
    if (addressed && !t.hasAny(r.identityGate) && t.hasAny(r.identityPhrases))
        return answer(r.identity, lang);

    // Checked before the counting rows, so "how big is the catalog" gives CatalogCount without
    // needing a counting word.
    if (t.hasAny(r.catalogSize) || (t.hasAny(r.catalogWords) && t.hasAny(r.sizeWords)))
        return match(Match::CatalogCount{});

    // Without a counting word the rows are never tried. A counting message that matches no row
    // falls through: "how many ebay orders" reaches platformRules and opens the orders page.
    if (t.hasAny(r.countingWords)) {
        for (const Rules::Count &row : r.counts) {
            if (!t.hasAny(row.words))
                continue;
            // A row with a statement gives that count. The catalogue row holds none and gives
            // CatalogCount, the same result as the size rule.
            if (row.statement)
                return match(*row.statement);
            return match(Match::CatalogCount{});
        }
    }

    // Template sync in either language. It comes before the platform rules, so "sync aliexpress
    // template" runs the sync task instead of opening a page.
    if ((t.has("同步") && t.has("模板")) || t.hasAny({"下载模板", "更新模板"}) ||
        (t.hasAny({"sync", "download", "update"}) && t.has("template")))
        return runTask("ae-templates-sync");

    // Only the first platform row that matches is tried, and its platformRules result is returned
    // even when empty. A second platform named in the message is never considered.
    for (const Row<Platform> &row : r.platforms)
        if (t.hasAny(row.words))
            return platformRules(t, row.value);
    return std::nullopt;
}

namespace {

// The bytes 0x80 to 0xFF of Mac OS Roman.
constexpr std::array<char16_t, 128> kMacRoman{
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5,
    0x00E7, 0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3, 0x00F2, 0x00F4,
    0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6,
    0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8, 0x221E, 0x00B1, 0x2264, 0x2265,
    0x00A5, 0x00B5, 0x2202, 0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8, 0x00BF,
    0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB, 0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5,
    0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA, 0x00FF, 0x0178, 0x2044,
    0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02, 0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4, 0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9,
    0x0131, 0x02C6, 0x02DC, 0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
};

// The bytes 0x80 to 0x9F of Windows-1252; the five bytes it leaves undefined stand for the C1
// control characters of the same value, as browsers read them. 0xA0 to 0xFF are Latin-1.
constexpr std::array<char16_t, 32> kWindows1252{
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// A single-byte encoding in the direction that turns text back into its bytes.
using Encoder = QHash<char16_t, char>;

// Maps table entry i to byte firstMapped + i, so entry 0 becomes 0x80 and entry 127 becomes 0xFF.
Encoder encoder(char16_t firstMapped, const char16_t *table, std::size_t size)
{
    Encoder out;
    for (std::size_t i = 0; i < size; ++i)
        out.insert(table[i], char(firstMapped + i));
    return out;
}

// Built once. The Latin-1 half maps byte 0x80 + i to U+0080 + i. The array order Mac Roman,
// Latin-1, Windows-1252 is the order in which recoverMojibakedUTF8 tries them.
const std::array<Encoder, 3> &encoders()
{
    static const std::array<Encoder, 3> all = [] {
        std::array<char16_t, 128> latin1{};
        for (std::size_t i = 0; i < latin1.size(); ++i)
            latin1[i] = char16_t(0x80 + i);
        std::array<char16_t, 128> windows1252 = latin1;
        // Overwrites only the entries for 0x80 to 0x9F, so 0xA0 to 0xFF stay Latin-1.
        std::copy(kWindows1252.begin(), kWindows1252.end(), windows1252.begin());
        return std::array<Encoder, 3>{encoder(0x80, kMacRoman.data(), kMacRoman.size()),
                                      encoder(0x80, latin1.data(), latin1.size()),
                                      encoder(0x80, windows1252.data(), windows1252.size())};
    }();
    return all;
}

// The text's bytes in the encoding, or nothing when a character has no byte there (a lone
// surrogate and every character beyond the BMP included).
std::optional<QByteArray> encode(const QString &text, const Encoder &upper)
{
    QByteArray bytes;
    // Each UTF-16 unit becomes exactly one byte, so this reserve is exact when encoding succeeds.
    bytes.reserve(text.size());
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        // ASCII is the same byte in all three encodings, so the tables cover only the upper half.
        if (unit < 0x80) {
            bytes += char(unit);
            continue;
        }
        const auto it = upper.constFind(unit);
        if (it == upper.constEnd())
            return std::nullopt;
        bytes += *it;
    }
    return bytes;
}

// Only U+4E00 to U+9FFF, the CJK Unified Ideographs block, counts; other CJK ranges do not.
bool hasIdeograph(const QString &text)
{
    for (const QChar c : text)
        if (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF)
            return true;
    return false;
}

} // namespace

QString recoverMojibakedUTF8(const QString &text)
{
    // An all-ASCII string has nothing to repair and is returned before any encoder is built.
    bool ascii = true;
    for (const QChar c : text)
        ascii = ascii && c.unicode() < 0x80;
    if (ascii)
        return text;
    // Example with Latin-1: "中" in UTF-8 is E4 B8 AD, which Latin-1 reads as U+00E4 U+00B8 U+00AD.
    // The Latin-1 pass maps these back to E4 B8 AD, which decodes to 中.
    for (const Encoder &upper : encoders()) {
        const std::optional<QByteArray> bytes = encode(text, upper);
        if (!bytes)
            continue;
        const std::optional<QString> decoded = text::decodeUtf8(*bytes);
        // A failed decode, an empty result or an unchanged text means this encoding does not
        // explain the text, so the next one is tried.
        if (!decoded || decoded->isEmpty() || *decoded == text)
            continue;
        // Only a decoding that contains an ideograph is accepted. If no encoding yields one, the
        // original text is returned unchanged.
        if (hasIdeograph(*decoded))
            return *decoded;
    }
    return text;
}

} // namespace zd
