// The built-in model's router: the reference prompts, the traps between its rules, the fixed
// answers word for word, and the repair of mis-decoded Chinese.
#include "agent/IntentRouter.h"
#include "agent/RouterBenchCases.h"
#include "support/TestPrinters.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace zd;

namespace {

// The fixed answers as the user must see them.
const char *const kCapabilityZh =
    R"txt(Zadodeduv 帮您管理多平台跨境电商运营（30+ 项确定性快捷指令，毫秒级响应，不调用 LLM）：

📦 订单 / 物流
• 「查看 eBay 订单的物流状态」 · 「查看 Amazon 今天的订单」
• 「查看 Etsy 店铺订单」 · 「打开 1688 退款」

📊 数据库实时查询
• 「1688 数据库里有多少产品」 · 「多少个新发现的产品」
• 「多少个已授权的产品」 · 「有多少封禁品牌」

🛒 上新与编辑
• 「在 eBay 上发布新商品」 · 「ebay 批量编辑」
• 「在 Amazon 上发布新商品」 · 「amazon 添加产品」
• 「在 Etsy 上发布新商品」

💰 运营管理
• 「查看 Amazon 账户健康」 · 「Amazon 定价」 · 「Amazon 库存绩效」
• 「Amazon 报表」 · 「Amazon 推广商品」 · 「Amazon 品牌注册」
• 「Amazon 买家之声」 · 「Amazon FBA 发货计划」

🛍️ 平台主页与设置
• 「打开 eBay 卖家中心」 · 「打开 Amazon Seller Central」
• 「打开 Etsy 店铺管理」 · 「Etsy 暂停店铺」 · 「Etsy 运费模板」

💵 财务 / 售后
• 「X 钱包 / 余额 / 结算」 · 「X 税单 / 1099-K」 · 「X 纠纷」 · 「X 评价」

🌐 1688 选品
• 「1688 搜索」 · 「1688 工作台」 · 「1688 收藏夹」

告诉我你想做的事，我会直接打开对应页面或返回数据。)txt";

// English capability text; the fixed-answers test expects it for every language value except
// exactly "zh", including the empty string, "ZH" and "zh-Hans".
const char *const kCapabilityEn =
    R"txt(Zadodeduv helps you run multi-platform cross-border e-commerce (30+ deterministic shortcuts, millisecond responses, no LLM call):

📦 Orders / Shipping
• "Check eBay order shipping status" · "Check Amazon's orders today"
• "Check Etsy shop orders" · "Open 1688 refunds"

📊 Live database queries
• "How many products are in the catalog" · "How big is the catalog"
• "How many discovered products" · "How many banned brands"

🛒 Listing & editing
• "Post new listings on eBay" · "eBay bulk edit"
• "Post new listings on Amazon" · "Add product on Amazon"
• "Post new listings on Etsy"

💰 Operations
• "Check Amazon account health" · "Amazon pricing" · "Amazon IPI (inventory performance)"
• "Amazon reports" · "Amazon sponsored products" · "Amazon Brand Registry"
• "Amazon Voice of Customer" · "Amazon FBA shipment plan"

🛍️ Platform dashboards & settings
• "Open eBay Seller Hub" · "Open Amazon Seller Central"
• "Open Etsy Shop Manager" · "Etsy vacation mode" · "Etsy shipping profiles"

💵 Finance / after-sales
• "X wallet / balance / payouts" · "X tax forms / 1099-K" · "X disputes" · "X reviews"

🌐 1688 sourcing
• "1688 search" · "1688 workbench" · "1688 favorites"

Just tell me what you want to do — I'll open the right page or return the data directly.)txt";

// Returned for the prompt "release notes" and compared as UTF-8 bytes, so any change to the
// router's wording, emoji or blank lines must be copied here exactly.
const char *const kReleaseNotesZh = R"txt(Zadodeduv 当前版本 1.1.1 的更新要点：

🧠 智能路由（170+ 项测试用例）
• 30+ 个平台快捷入口，覆盖 Amazon / eBay / Etsy / 1688 全部主要工作面
• 「商品目录有多少 / 多大」等问题直接返回权威数字，不再臆造
• 1688 选品 / 工作台 / 退款 / 收藏夹 / 钱包

💬 聊天体验
• 默认英文界面（可在「设置」切换中文）
• 更高的多行输入框（回车发送，Shift+回车换行）
• 本地大模型（Tesserine）可用，无需云端 API Key

🔧 稳定性
• 本地大模型改用 GPU + flash attention，首字延迟更低
• 蒸馏门禁：自动标记未编码的工作流

完整变更见 GitHub 仓库的 CHANGELOG.md。)txt";

// English release notes, chosen for every language tag other than exactly "zh".
const char *const kReleaseNotesEn = R"txt(What's new in Zadodeduv 1.1.1:

🧠 Smart routing (170+ test cases)
• 30+ platform shortcuts across Amazon / eBay / Etsy / 1688
• "How big is the catalog / how many products" now returns the authoritative number instead of a guess
• 1688 sourcing / workbench / refunds / favorites / wallet

💬 Chat experience
• English UI by default (switch to 中文 in Settings)
• Taller multi-line input box (Return sends, Shift+Return for a newline)
• Local LLM (Tesserine) available — no cloud API key required

🔧 Stability
• Local LLM now uses the GPU + flash attention for lower first-token latency
• Distillation gate: automatically flags un-encoded workflows

See CHANGELOG.md in the GitHub repo for the full list.)txt";

// Answer to a question about importing claimed products; the rule-order table also expects an
// English phrasing that names a platform ("on amazon") to reach this static answer rather than a
// platform page.
const char *const kClaimImportZh = R"txt(无需手动导入 — 认领即自动导入。

你在「浏览目录」里认领商品后，Zadodeduv 云端会自动把该商品的完整资料（图片、规格、变体）导入你的发布流水线，通常在 1 小时内完成。导入完成后，目录卡片上会出现「已导入」标记。

之后发送「生成速卖通Excel表格」即可生成上架表格。)txt";

// English claim-import answer; it keeps one Chinese command inside, so the byte comparison also
// covers non-ASCII text within an English reply.
const char *const kClaimImportEn = R"txt(No manual import needed — claiming a product imports it automatically.

After you claim a product in Browse Catalog, Zadodeduv's cloud imports its full data (images, specs, variants) into your listing pipeline, usually within 1 hour. The card shows an "Imported" badge when done.

Once imported, send "生成速卖通Excel表格" to generate the listing spreadsheet.)txt";

// Identity answer for "你是谁"; the rule-order table shows that a platform word in the question
// ("amazon 你是什么模型") stops this answer from being given.
const char *const kIdentityZh = R"txt(我是 Zadodeduv 的本地助手。

• 模型：Qwen 2.5 7B Instruct（Q4_K_M 量化版）
• 参数：约 76 亿（7.6 B）
• 部署：完全在你的电脑上本地运行（llama.cpp）
• 服务端口：127.0.0.1:18080
• 上下文：8192 tokens

所有对话都不会离开你的电脑——Zadodeduv 不向云端发送任何聊天内容。

如果想做实际的电商任务（订单、库存、数据库查询等），直接告诉我你的需求就好。)txt";

// English identity text; as with the other answers, the language argument picks it, not the
// prompt's own language, since the prompt here is Chinese.
const char *const kIdentityEn = R"txt(I'm Zadodeduv's local assistant.

• Model: Qwen 2.5 7B Instruct (Q4_K_M quantized)
• Parameters: ~7.6 B
• Deployment: runs entirely locally on your computer (llama.cpp)
• Endpoint: 127.0.0.1:18080
• Context: 8192 tokens

Nothing leaves your machine — Zadodeduv sends no chat content to the cloud.

For an actual e-commerce task (orders, inventory, database queries, …), just tell me what you need.)txt";

// Reduces a match to its kind label, with "none" for no match, so each table row compares one
// string; the language defaults to "en", which RulesMeetInTheirOrder and TakesAnyText rely on.
QString labelOf(const QString &text, const QString &lang = QStringLiteral("en"))
{
    const std::optional<ZadodeduvMacroMatch> match = zadodeduvMiniMacroMatch(text, lang);
    return match ? match->kindLabel() : QStringLiteral("none");
}

// Runs every bench case under both "en" and "zh" and collects every mismatch before asserting, so
// one run lists all failing prompts instead of stopping at the first; a case with no expected
// label must produce no match at all.
TEST(IntentRouter, EveryReferencePromptGetsItsLabelInEitherLanguage)
{
    // Pins the bench size, so adding or removing a case fails here until this count is changed to
    // match.
    ASSERT_EQ(ROUTER_BENCH_CASES().size(), 179);
    QStringList failures;
    for (const RouterBenchCase &c : ROUTER_BENCH_CASES()) {
        // An empty expectation becomes the same "none" string that labelOf returns for no match.
        const QString expected = c.expectedKindLabel.value_or(QStringLiteral("none"));
        for (const QString &lang : {QStringLiteral("en"), QStringLiteral("zh")}) {
            const QString actual = labelOf(c.prompt, lang);
            // Each failure reads "prompt [lang]: actual != expected", so a prompt that fails in
            // only one language shows up on its own line.
            if (actual != expected)
                failures << c.prompt + QStringLiteral(" [") + lang + QStringLiteral("]: ") + actual +
                                QStringLiteral(" != ") + expected;
        }
    }
    // All failures are joined with newlines into one message, printed only when the list is not
    // empty.
    EXPECT_TRUE(failures.isEmpty()) << failures.join(QLatin1Char('\n')).toStdString();
}

// Each row sits where two rules' ground meets, and the expected label names the rule that must
// claim the prompt; the inline comments say which boundary the rows below them probe.
TEST(IntentRouter, RulesMeetInTheirOrder)
{
    // For example "what model are you" and "what model are you?" differ only by the question mark,
    // and only the one with it counts as addressing the assistant, giving staticAnswer.
    const std::pair<const char *, const char *> cases[] = {
        // A gate word keeps the presentation texts away: the platform or the number wins.
        {"你好，你能做什么？帮我打开 ebay 订单", "platformGo:ebay:orders"},
        {"介绍一下 amazon 账户健康", "platformGo:amazon:account_health"},
        {"有什么新订单", "none"},
        {"what's new on etsy", "none"},
        {"你能做什么", "staticAnswer"},
        // Who is asked: the assistant must be addressed, and a platform word keeps it away.
        {"what model are you", "none"},
        {"what model are you?", "staticAnswer"},
        {"you run which model", "staticAnswer"},
        {"which model is best for amazon", "none"},
        {"amazon 你是什么模型", "none"},
        {"你的模型参数是多少", "staticAnswer"},
        {"how to import claimed products on amazon", "staticAnswer"},
        // Two platforms: the earlier row of the platform table wins, whatever the order.
        {"amazon 和 ebay 订单", "platformGo:ebay:orders"},
        {"1688 或 etsy 的评价", "platformGo:etsy:feedback"},
        {"速卖通 vs 易贝 消息", "platformGo:aliexpress:messages"},
        // Normalisation: lower case, and 亚马逊 reads as amazon.
        {"EBAY ORDERS", "platformGo:ebay:orders"},
        {"打开亚马逊", "platformGo:amazon:listings"},
        {"AMAZON 和亚马逊 Account Health", "platformGo:amazon:account_health"},
        // Blanks belong to the words: " orders" needs one before it.
        {"ebayorders", "none"},
        // Counting: a row of the counting table, else the rules after it.
        {"目录有多少产品", "catalogCount"},
        {"how large is the catalog", "catalogCount"},
        {"how many orders on ebay", "platformGo:ebay:orders"},
        {"count(*) of violations", "databaseCount"},
        {"how many etsy listings are ready", "databaseCount"},
        // Generation, posting and upload fall through where a platform has no such task.
        {"update the template", "runTask:ae-templates-sync"},
        {"下载模板", "runTask:ae-templates-sync"},
        {"etsy 生成表格 上架", "postListings:etsy"},
        {"速卖通 上架", "none"},
        {"1688 上架新商品", "none"},
        {"amazon 导出商品", "runTask:amazon-excel-gen"},
        {"ebay 发新商品", "postListings:ebay"},
        {"速卖通 发布商品", "runTask:ae-bulk-upload-publish"},
        // Nothing to claim.
        {"", "none"},
        {"   ", "none"},
        {"you there?", "none"},
        {"继续", "none"},
    };
    // The prompt is streamed on failure so the message names the failing row.
    for (const auto &[text, label] : cases)
        EXPECT_EQ(labelOf(QString::fromUtf8(text)), QString::fromUtf8(label)) << text;
}

// Compares the whole match rather than its label, so the task name, platform, display text and SQL
// string must equal the router's output exactly; this needs ZadodeduvMacroMatch to support ==.
TEST(IntentRouter, MatchesCarryTheirWholeAction)
{
    using M = ZadodeduvMacroMatch;
    // The posting rows show that the same kind of action can differ by platform: the ebay and
    // amazon rows carry PlatformTask::upload, while the etsy row carries PlatformTask::listings.
    const std::pair<const char *, M> cases[] = {
        {"在 etsy 上发布新商品", M{M::PostListings{Platform::etsy, "etsy-draft", PlatformTask::listings}}},
        {"上传产品到 ebay", M{M::PostListings{Platform::ebay, "ebay-csv-gen", PlatformTask::upload}}},
        {"post new listings on amazon store",
         M{M::PostListings{Platform::amazon, "amazon-excel-gen", PlatformTask::upload}}},
        {"多少违规",
         M{M::DatabaseCount{"AliExpress 违规通知", "SELECT COUNT(*) AS n FROM aliexpress_source.violations"}}},
        {"how many new products discovered?",
         M{M::DatabaseCount{"新发现的 1688 产品",
                            "SELECT COUNT(*) AS n FROM product_sources.products WHERE status='discovered'"}}},
        {"有多少授权产品？", M{M::DatabaseCount{"已通过卖家品牌授权的产品",
                                                "SELECT COUNT(*) AS n FROM product_sources.authorized_products"}}},
        {"封禁品牌数量", M{M::DatabaseCount{"封禁品牌", "SELECT COUNT(*) AS n FROM product_sources.brand_list"}}},
        {"how many products are ready",
         M{M::DatabaseCount{"可上架的产品",
                            "SELECT COUNT(*) AS n FROM product_sources.products WHERE status='ae_enriched'"}}},
        {"1688 退款", M{M::PlatformGo{Platform::p1688, PlatformTask::returns}}},
        {"同步模板", M{M::RunTask{"ae-templates-sync"}}},
        {"catalog size?", M{M::CatalogCount{}}},
    };
    // Every row runs with language "zh", English prompts included.
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(zadodeduvMiniMacroMatch(QString::fromUtf8(text), QStringLiteral("zh")), expected) << text;
}

// Checks each of the four fixed answers under five language tags, text compared in full.
TEST(IntentRouter, FixedAnswersWordForWordInEitherLanguage)
{
    const struct {
        const char *prompt;
        const char *zh;
        const char *en;
    } cases[] = {
        {"what can you do for me?", kCapabilityZh, kCapabilityEn},
        {"release notes", kReleaseNotesZh, kReleaseNotesEn},
        {"导入认领的商品", kClaimImportZh, kClaimImportEn},
        {"你是谁", kIdentityZh, kIdentityEn},
    };
    for (const auto &c : cases) {
        // Only the exact string "zh" selects Chinese: "ZH" and "zh-Hans" must get the English
        // text, so the tag check is case-sensitive and matches the whole string.
        for (const char *lang : {"zh", "en", "", "ZH", "zh-Hans"}) {
            const std::optional<ZadodeduvMacroMatch> match =
                zadodeduvMiniMacroMatch(QString::fromUtf8(c.prompt), QString::fromUtf8(lang));
            // ASSERT ends the test at the first missing match, since the lines below read
            // match->action and would dereference an empty optional.
            ASSERT_TRUE(match) << c.prompt;
            // get_if yields null unless the variant holds a StaticAnswer, which the next assertion
            // reports as a failure before answer is used.
            const auto *answer = std::get_if<ZadodeduvMacroMatch::StaticAnswer>(&match->action);
            ASSERT_NE(answer, nullptr) << c.prompt;
            // Compared as UTF-8 bytes, so a difference in any character, emoji included, shows up
            // as a byte mismatch.
            EXPECT_EQ(answer->text.toUtf8(), QByteArray(std::string_view(lang) == "zh" ? c.zh : c.en))
                << c.prompt << " [" << lang << "]";
        }
    }
}

// Feeds malformed UTF-16 and a long input: the router must still find the ebay orders label, and
// the repair must return such text unchanged, as it must an empty QString.
TEST(IntentRouter, TakesAnyText)
{
    QString lone;
    // An unpaired high surrogate before valid text and an unpaired low surrogate after it, so the
    // string is not valid UTF-16 at either end.
    lone.append(QChar(0xD800)).append(QStringLiteral("ebay 订单")).append(QChar(0xDC00));
    // The phrase is 11 code units long, so 700 copies plus a trailing unpaired low surrogate make
    // 7,701 units.
    const QString huge = QString(QStringLiteral("查看 ebay 订单 ")).repeated(700) + QChar(0xDFFF);
    EXPECT_EQ(labelOf(lone), QStringLiteral("platformGo:ebay:orders"));
    EXPECT_EQ(labelOf(huge), QStringLiteral("platformGo:ebay:orders"));
    // Both strings already hold correct Chinese next to the bad surrogates, and the repair must
    // leave them exactly as they are.
    EXPECT_EQ(recoverMojibakedUTF8(lone), lone);
    EXPECT_EQ(recoverMojibakedUTF8(huge), huge);
    EXPECT_EQ(recoverMojibakedUTF8(QString()), QString());
}

// Each damaged input is the UTF-8 bytes of one Chinese phrase decoded with the wrong single-byte
// encoding, and the repair must restore the phrase; text it must not touch is kept as given.
TEST(MojibakeRepair, ChineseReadInASingleByteEncodingComesBack)
{
    const QString chinese = QStringLiteral("查看 eBay 订单");
    // The cafÃ© row would re-read into Latin text with no Chinese in it, and the 订单 Ã¤ row mixes
    // real Chinese with Latin characters, so neither may change.
    const std::pair<QString, QString> cases[] = {
        // UTF-8 bytes read as Mac OS Roman, ISO Latin-1 and Windows-1252.
        {QStringLiteral("Êü•Áúã eBay ËÆ¢Âçï"), chinese},
        {QString::fromUtf16(u"æ\u009f¥ç\u009c\u008b eBay è®¢å\u008d\u0095"), chinese},
        {QString::fromUtf16(u"æŸ¥çœ‹ eBay è®¢å\u008d•"), chinese},
        // Left as they are: ASCII, correct Chinese, a repair without Chinese in it, text that
        // no single-byte encoding holds.
        {QStringLiteral("check ebay orders"), QStringLiteral("check ebay orders")},
        {chinese, chinese},
        {QStringLiteral("cafÃ©"), QStringLiteral("cafÃ©")},
        {QStringLiteral("订单 Ã¤"), QStringLiteral("订单 Ã¤")},
        {QStringLiteral("Ã"), QStringLiteral("Ã")},
    };
    // The input is printed on failure to name the row that broke.
    for (const auto &[input, expected] : cases)
        EXPECT_EQ(recoverMojibakedUTF8(input), expected) << input.toStdString();
}

} // namespace
