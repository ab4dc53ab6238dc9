/*
 * Tests how the system prompt is put together. sectionsFor picks knowledge sections from keywords
 * in the user's message. buildSystemPrompt gives one model name the router text alone; every other
 * model gets the base text, the vision text for vision-like names, the chosen sections, a
 * two-level listing of the install directory and project notes. projectListing, projectNotes and
 * readTextPrefix are also called directly on a tree built under the fixture's temporary home. The
 * last test checks each bundled text for its marker line and required phrases.
 */
#include "support/TestPrinters.h"
#include "llm/PromptResources.h"
#include "llm/SystemPromptBuilder.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace zd;
using test::writeFile;

namespace {

using S = PromptSection;

// install() is a projects folder in the temporary home; file writes a default byte "x" and dir
// creates the whole path.
class SystemPrompt : public test::TempHomeTest {
protected:
    QString install() const { return homeFile("projects"); }
    void file(const QString &relative, const QByteArray &bytes = "x") const
    {
        writeFile(install() + "/" + relative, bytes);
    }
    void dir(const QString &relative) const { QDir().mkpath(install() + "/" + relative); }
};

QString text(const char *name)
{
    return PromptResources::text(QLatin1String(name));
}

} // namespace

TEST(SystemPromptSections, ChosenByTheMessagesKeywords)
{
    // Every expected list follows the order of `all`, so sectionsFor returns sections in a fixed
    // order whatever the position of the keywords in the message.
    const QList<S> all = {S::database, S::code, S::pipeline, S::ebay, S::etsy, S::aliexpress, S::amazon, S::p1688};
    struct Case {
        const char *message;
        QList<S> sections;
    };
    // An empty or keyword-free message selects all sections. Matching finds keywords inside longer
    // words and ignores case, as the "aerial" and "AMAZON" cases show.
    const Case cases[] = {
        {"", all},
        {"hello", all}, // no keyword: everything
        {"show ebay orders", {S::ebay}},
        {"亚马逊 listing", {S::ebay, S::amazon}}, // "listing" is an eBay keyword
        {"aerial photo", {S::aliexpress}},        // "ae"
        {"AMAZON FCC ID", {S::amazon}},
        {"统计 1688 供应商的产品数量", {S::database, S::p1688}},
        {"fix the scrape task build", {S::code, S::pipeline}},
        {"etsy tags for drafts", {S::etsy}},
        {"速卖通卖家中心", {S::ebay, S::aliexpress, S::p1688}}, // "卖家" and "卖家中心"
    };
    for (const Case &c : cases)
        EXPECT_EQ(SystemPromptBuilder::sectionsFor(QString::fromUtf8(c.message)), c.sections) << c.message;
}

TEST_F(SystemPrompt, BuiltInModelGetsTheRouterPromptAlone)
{
    file("CLAUDE.md", "notes");
    // The model name is compared without regard to case. The install directory, the message and a
    // present CLAUDE.md are all ignored, even when the path and message are empty.
    for (const char *model : {"zadodeduv-mini", "Zadodeduv-Mini", "ZADODEDUV-MINI"}) {
        EXPECT_EQ(buildSystemPrompt(install(), "show ebay orders", model), text("router")) << model;
        EXPECT_EQ(buildSystemPrompt(QString(), QString(), model), text("router")) << model;
    }
}

TEST_F(SystemPrompt, OtherModelsGetBaseVisionSectionsListingAndNotes)
{
    dir("ebay");
    file("CLAUDE.md", "Use pnpm.");
    struct Case {
        const char *model;
        const char *message;
        bool vision;
    };
    const Case cases[] = {
        {"deepseek-chat", "show ebay orders", false},
        {"qwen-vl-max", "show ebay orders", true},
        {"gpt-4-vision-preview", "", true},
        {"devlin-7b", "hello", true}, // merely contains "vl"
        {"gpt-4o", "aerial photo", false},
        {"claude-sonnet-4", "亚马逊 listing", false},
    };
    for (const Case &c : cases) {
        // Expected layout: base, then a newline and the vision text, then each section text
        // appended with no separator, then the listing and the notes blocks.
        QString expected = text("base");
        if (c.vision)
            expected += "\n" + text("vision");
        for (S section : SystemPromptBuilder::sectionsFor(QString::fromUtf8(c.message)))
            expected += SystemPromptBuilder::sectionText(section);
        // The top-level listing shows the notes file itself, marks folders with a trailing slash
        // and indents by two spaces.
        expected += "\nPROJECT STRUCTURE:\n  CLAUDE.md\n  ebay/\n";
        expected += "\nPROJECT NOTES (CLAUDE.md):\nUse pnpm.\n";
        EXPECT_EQ(buildSystemPrompt(install(), QString::fromUtf8(c.message), c.model), expected) << c.model;
    }
}

TEST_F(SystemPrompt, ProjectListingTwoLevels)
{
    dir("ebay");
    // Zero-padded names, f00 to f19, so that sorting by name matches numeric order.
    for (int i = 0; i < 20; ++i)
        file(QStringLiteral("ebay/f%1.ts").arg(i, 2, 10, QLatin1Char('0')));
    dir("ebay/.cache");  // hidden, and sorts first: takes one of the fifteen places
    dir("ebay/dist");    // left out, inside the first fifteen
    dir("ebay/Scripts"); // upper case sorts before lower case
    dir("node_modules");
    dir(".git");
    dir("__pycache__");
    file("dist"); // a file named like a left-out folder is listed
    file(".env");
    file("README.md");
    dir("Zeta");
    dir("aliexpress");
    // Symlinks are resolved: a link to a folder is listed as a folder but not expanded here, since
    // its target is empty.
    QFile::link(install() + "/aliexpress", install() + "/linked"); // followed: a folder
    QFile::link(install() + "/missing", install() + "/dangling");  // a name that does not exist: a file

    // Top level: hidden names, node_modules and __pycache__ are dropped, and names sort by code
    // unit, so upper-case names come first. Only folders get a second, four-space level.
    QString expected = "\nPROJECT STRUCTURE:\n"
                       "  README.md\n"
                       "  Zeta/\n"
                       "  aliexpress/\n"
                       "  dangling\n"
                       "  dist\n"
                       "  ebay/\n"
                       "    Scripts/\n";
    // Fifteen sorted names: .cache, Scripts, dist, f00..f11; the hidden and left-out ones dropped.
    for (int i = 0; i < 12; ++i)
        expected += QStringLiteral("    f%1.ts\n").arg(i, 2, 10, QLatin1Char('0'));
    // "linked" sorts after "ebay", so it closes the listing after ebay's children.
    expected += "  linked/\n";
    EXPECT_EQ(SystemPromptBuilder::projectListing(install()), expected);
}

TEST_F(SystemPrompt, UnreadableOrMissingInstallDirectoryGivesTheHeaderAlone)
{
    // Both a folder that does not exist and an empty path give the header alone.
    EXPECT_EQ(SystemPromptBuilder::projectListing(install()), "\nPROJECT STRUCTURE:\n");
    EXPECT_EQ(SystemPromptBuilder::projectListing(QString()), "\nPROJECT STRUCTURE:\n");
    dir("ebay/src");
    if (geteuid() != 0) {                                                    // permissions do not bind the super-user
        // With the read and search bits removed, ebay is still shown at the top level but its
        // contents cannot be listed.
        QFile::setPermissions(install() + "/ebay", QFileDevice::WriteOwner); // cannot be listed
        EXPECT_EQ(SystemPromptBuilder::projectListing(install()), "\nPROJECT STRUCTURE:\n  ebay/\n");
        // Permissions are restored so the temporary home can be removed afterwards.
        QFile::setPermissions(install() + "/ebay",
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
}

TEST_F(SystemPrompt, NotesCarryTheFirstTwoThousandCharacters)
{
    // 2500 ASCII letters followed by 2500 CJK characters. Only the first 2000 characters, all 'a',
    // are kept, and the block ends with a newline.
    const QString longText = QString(2500, QLatin1Char('a')) + QString::fromUtf8("中").repeated(2500);
    file("CLAUDE.md", longText.toUtf8());
    EXPECT_EQ(SystemPromptBuilder::projectNotes(install()),
              "\nPROJECT NOTES (CLAUDE.md):\n" + QString(2000, QLatin1Char('a')) + "\n");

    // Only the second file: only its block.
    QFile::remove(install() + "/CLAUDE.md");
    file(".zadodeduv/context.md", "上下文");
    EXPECT_EQ(SystemPromptBuilder::projectNotes(install()),
              QString::fromUtf8("\nPROJECT NOTES (.zadodeduv/context.md):\n上下文\n"));

    // A file that is not UTF-8 is left out; so is a folder of that name.
    file("CLAUDE.md", "caf\xe9 latin-1");
    QFile::remove(install() + "/.zadodeduv/context.md");
    dir(".zadodeduv/context.md");
    EXPECT_EQ(SystemPromptBuilder::projectNotes(install()), QString());
}

TEST_F(SystemPrompt, NotesAreReadThroughABoundedPrefix)
{
    const QString path = install() + "/notes.md";
    struct Case {
        const char *what;
        QByteArray bytes;
        std::optional<QString> expected;
    };
    // Each CJK character takes three bytes in UTF-8, so this case is 6000 bytes for 2000
    // characters.
    const QString cjk = QString::fromUtf8("中").repeated(2000);
    // Characters made of many code points need more bytes than the first read takes.
    const QString accented = QString::fromUtf8("e\u0301\u0302\u0303\u0304").repeated(2001);
    // An empty file gives an empty string, not nullopt; only unreadable, missing or invalid input
    // gives nullopt.
    const Case cases[] = {
        {"short", "hello", QString("hello")},
        {"empty", "", QString()},
        {"exactly 2000 CJK characters", cjk.toUtf8(), cjk},
        // The first read ends two bytes into a character.
        {"a prefix cut inside a character", ("a" + cjk + cjk).toUtf8(), "a" + cjk.left(1999)},
        {"long clusters", accented.toUtf8(), accented.left(2000 * 5)},
        {"invalid bytes far beyond the prefix do not matter", QByteArray(3000, 'b') + QByteArray(20000, 'c') + "\xff",
         QString(2000, QLatin1Char('b'))},
        {"invalid bytes inside the prefix", QByteArray(10, 'b') + "\xff" + QByteArray(3000, 'b'), std::nullopt},
        {"a file ending inside a character", QByteArray("ab\xe4\xb8"), std::nullopt},
    };
    for (const Case &c : cases) {
        writeFile(path, c.bytes);
        EXPECT_EQ(SystemPromptBuilder::readTextPrefix(path, 2000), c.expected) << c.what;
    }
    EXPECT_EQ(SystemPromptBuilder::readTextPrefix(install() + "/missing.md", 2000), std::nullopt);
}

// Checks each bundled text named by PromptResources: it must open with its marker line, contain
// every listed phrase and carry no trailing newline.
TEST(SystemPromptTexts, EachTextCarriesItsMarkerAndBlocks)
{
    struct Case {
        const char *name;
        QStringList lines; // the first is the marker line the text begins with
    };
    const Case cases[] = {
        {"router",
         {"You are Zadodeduv's intent router for cross-border ecommerce sellers (China → eBay/Amazon/Etsy/1688).",
          "INTENT → TOOL TABLE (always pick the FIRST matching tool):",
          "DISAMBIGUATION (read carefully — common confusion):", "CRITICAL — TASK_NAME IS LITERAL:",
          "FOLLOW-UP & ELABORATION RULES — read first before any tool call:",
          "QUESTION vs COMMAND — VERY IMPORTANT (this is the #1 mistake):",
          "DATABASE QUICK REFERENCE (use these for query_database calls):",
          "ABSOLUTE RULES (violations = critical failure):", "OUTPUT FORMAT:",
          "HYBRID ROUTING — when to call cloud_fallback", "platform_go(platform=\"ebay\", task=\"orders\")",
          "task=\"account_health\"", "task=\"bulk_editor\"", "\"ebay-csv-gen\"", "\"task1-discover\"", "亚马逊", "want",
          "diagnosis"}},
        {"base",
         {"You are Zadodeduv AI Assistant — an intelligent coding and e-commerce automation agent running locally "
          "on the user's computer.",
          "ABSOLUTE RULES — VIOLATION = FAILURE:",
          "I need to call [tool_name] but...",
          "TOOL USAGE STRATEGY:",
          "BROWSER AUTOMATION — CRITICAL RULES:",
          "PUPPETEER-IS-DEAD RULE:",
          "blocked reason=extension_not_connected",
          "NEVER-GIVE-UP RULE:",
          "ERROR RECOVERY RULE — CRITICAL:",
          "NO CLARIFYING QUESTIONS RULE:",
          "NO MANUAL CLICK GUIDES RULE — CRITICAL:",
          "NO TUTORIAL / EXAMPLE OUTPUT RULE — CRITICAL:",
          "INTENT ROUTING TABLE — MANDATORY (always pick the FIRST tool from this table for matching intents):",
          "DO NOT INVESTIGATE FIRST RULE:",
          "IF YOU CAN SEE IT, YOU MUST CLICK IT:",
          "PAGE ERROR RULE:",
          "PLATFORM_GO IS MANDATORY:",
          "ANNOTATED SCREENSHOTS:",
          "computer(action=\"left_click\", coordinate=[423,318])",
          "COORDINATE SYSTEM:",
          "PLATFORM_GO FIRST RULE:",
          "DAEMON AVAILABILITY RULE — MANDATORY:",
          "43117",
          "ANTI-HALLUCINATION RULE — MANDATORY:",
          "post-click page state (ground truth)",
          "Dialog still open: YES",
          "1688 NAVIGATION RULES — MANDATORY (1688 is a complex React site; CSS selectors and browser_click_by_text "
          "rarely work):",
          "LOOP PREVENTION — CRITICAL:",
          "CLICK RETRY STRATEGY:",
          "AVAILABLE TOOLS:",
          "RULES:",
          "1688_scrapper",
          "etsy-draft"}},
        {"vision",
         {"VL MODEL AGENTIC RULES — MANDATORY (you are a vision-language model in a live agentic loop):",
          "CODE BLOCK FORMAT (use either style):", "Style A — Python kwargs:", "tool_name(arg=\"value\", arg2=123)",
          "Style B — JSON args:", "tool_name {\"arg\": \"value\"}",
          "Style C — no args:", "computer(action=\"screenshot\")"}},
        {"database", {"DATABASE REFERENCE:", "product_sources", "authorized_products", "discovered", "ae_enriched"}},
        {"code", {"CODE EDITING BEST PRACTICES:", "./node_modules/.bin/tsc", "multi_edit", "write_file"}},
        {"pipeline",
         {"PIPELINE TASKS:", "task1-discover", "task1b-brand-prefilter", "task8-brand-verify", "manage_pipeline"}},
        {"ebay", {"EBAY PLATFORM KNOWLEDGE:", "× 3.0 / 7.2", "9.99", "SpeedPAK"}},
        {"etsy", {"ETSY PLATFORM KNOWLEDGE:", "etsy-draft"}},
        {"aliexpress", {"ALIEXPRESS PLATFORM KNOWLEDGE:", "GPSR", "EPR", "73"}},
        {"amazon",
         {"AMAZON PLATFORM KNOWLEDGE:", "TemplateSignature", "attributeRow=3&dataRow=4", "90008", "90057", "99006"}},
        {"1688", {"1688 PLATFORM KNOWLEDGE:", "authorized_products", "旺旺"}},
    };
    for (const Case &c : cases) {
        const QString t = text(c.name);
        EXPECT_TRUE(t.startsWith(c.lines.first() + "\n")) << c.name;
        // No trailing newline, because the builder adds its own separators when it joins texts, as
        // the base and vision concatenation shows.
        EXPECT_FALSE(t.endsWith('\n')) << c.name;
        // The Linux program never tells anyone they are on a Mac.
        EXPECT_FALSE(t.contains(QRegularExpression(QStringLiteral("\\bMac\\b")))) << c.name;
        // Each listed phrase only has to occur somewhere in the text, in any order.
        for (const QString &line : c.lines)
            EXPECT_TRUE(t.contains(line)) << c.name << ": " << line.toStdString();
    }
}
