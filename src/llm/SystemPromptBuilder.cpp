/*
 * Assembles the system prompt from fixed prompt resources and from what can be read in the install
 * directory. For the built-in model, build returns the router prompt alone. For other models it
 * appends, in order, the base text, the vision text, the chosen knowledge sections, the directory
 * listing and the note-file prefixes. kSections is the single table behind both the keyword choice
 * and the resource names, so its order is the order of the sections in the prompt. Nothing is
 * cached: each call reads the directory and the files again.
 */
#include "llm/SystemPromptBuilder.h"

#include "core/text/Text.h"
#include "llm/LLMProviderConfig.h"
#include "llm/NudgeRules.h"
#include "llm/PromptResources.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <initializer_list>
#include <utility>
#include <vector>

namespace zd {

namespace {

struct SectionRow {
    PromptSection section;
    const char *resource;
    std::initializer_list<const char *> keywords; // lowercase, matched as substrings
};

// Keywords are plain substrings of the lowercased message, so short ones such as "db", "ae" or
// "add" also match inside longer words ("address" picks code).
const SectionRow kSections[] = {
    {PromptSection::database,
     "database",
     {"data", "query", "product", "table", "sql", "count", "status", "database", "db", "brand", "数据", "查询", "产品",
      "品牌", "统计"}},
    {PromptSection::code,
     "code",
     {"code", "file", "edit", "fix", "bug", "function", "build", "compile", "refactor", "rename", "implement", "add",
      "代码", "修复", "文件", "编辑", "修改", "实现"}},
    {PromptSection::pipeline,
     "pipeline",
     {"task", "pipeline", "run", "scrape", "discover", "import", "export", "任务", "流水线", "运行", "采集"}},
    {PromptSection::ebay,
     "ebay",
     {"ebay", "seller hub", "revise", "mc011", "speedpak", "csv upload", "bulk upload", "listing", "上传", "在售",
      "刊登", "卖家"}},
    {PromptSection::etsy, "etsy", {"etsy", "shop manager", "draft listing", "tags", "uflpa"}},
    {PromptSection::aliexpress, "aliexpress", {"aliexpress", "ae", "速卖通", "csp"}},
    {PromptSection::amazon,
     "amazon",
     {"amazon", "亚马逊", "seller central", "flat file", "fcc", "asin", "sku", "search suppressed"}},
    {PromptSection::p1688, "1688", {"1688", "wangwang", "旺旺", "alibaba", "supplier", "供应商", "卖家中心"}},
};

// Build output and caches that say nothing about the projects.
bool isLeftOut(const QString &name)
{
    // Names are matched whole and case-sensitively, against the entry name only.
    static const QStringList names = {QStringLiteral("node_modules"), QStringLiteral(".git"),
                                      QStringLiteral("dist"),         QStringLiteral(".next"),
                                      QStringLiteral("__pycache__"),  QStringLiteral(".tsbuildinfo")};
    return names.contains(name);
}

bool isHidden(const QString &name)
{
    // Any dot-prefixed name. projectListing tests this first, so ".git", ".next" and
    // ".tsbuildinfo" are skipped here before isLeftOut is reached.
    return name.startsWith(QLatin1Char('.'));
}

// The entry names of a directory in code-point order (upper-case before lower-case letters);
// empty when it cannot be read.
QStringList sortedEntries(const QString &path)
{
    if (path.isEmpty())
        return {}; // not a folder: an empty path would mean the working directory
    // Hidden and system entries are listed so that the callers decide what to drop. NoSort is used
    // because the order is set below.
    const QStringList names =
        QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
    // Sorting on UTF-32 code points rather than with QString's UTF-16 comparison keeps characters
    // beyond the Basic Multilingual Plane in code-point order.
    std::vector<std::pair<QList<uint>, QString>> keyed;
    keyed.reserve(names.size());
    for (const QString &name : names)
        keyed.emplace_back(name.toUcs4(), name);
    std::sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QStringList sorted;
    sorted.reserve(names.size());
    for (auto &entry : keyed)
        sorted.append(std::move(entry.second));
    return sorted;
}

} // namespace

QList<PromptSection> SystemPromptBuilder::sectionsFor(const QString &userMessage)
{
    QList<PromptSection> all;
    QList<PromptSection> chosen;
    // Lowercased once. The keywords are stored in lowercase, so "SQL" in the message matches
    // "sql".
    const QString message = text::lower(userMessage);
    // all is collected in table order as the loop runs, so the fallback and the chosen list share
    // the same order.
    for (const SectionRow &row : kSections) {
        all.append(row.section);
        for (const char *keyword : row.keywords) {
            if (message.contains(QString::fromUtf8(keyword))) {
                chosen.append(row.section);
                // One matching keyword is enough, and each section appears at most once.
                break;
            }
        }
    }
    // Example: "fix the ebay listing" picks code and ebay, while "hello" picks nothing and so gets
    // all eight sections.
    return message.isEmpty() || chosen.isEmpty() ? all : chosen;
}

QString SystemPromptBuilder::sectionText(PromptSection section)
{
    for (const SectionRow &row : kSections) {
        if (row.section == section)
            return QLatin1Char('\n') + PromptResources::text(QString::fromLatin1(row.resource));
    }
    return QString();
}

QString SystemPromptBuilder::projectListing(const QString &installDir)
{
    QString listing = QStringLiteral("\nPROJECT STRUCTURE:\n");
    // At the top level, files are listed whatever their name, and directories only when isLeftOut
    // rejects them not. Hidden entries of both kinds are skipped.
    for (const QString &name : sortedEntries(installDir)) {
        if (isHidden(name))
            continue;
        const QString path = installDir + QLatin1Char('/') + name;
        // QFileInfo follows symbolic links, so a link to a folder is listed as a folder and its
        // children are shown.
        if (!QFileInfo(path).isDir()) {
            listing += QStringLiteral("  ") + name + QLatin1Char('\n');
            continue;
        }
        if (isLeftOut(name))
            continue;
        listing += QStringLiteral("  ") + name + QStringLiteral("/\n");
        // The first fifteen entries are taken before hidden and left-out ones are dropped, so a
        // folder may show fewer than fifteen children.
        const QStringList children = sortedEntries(path).mid(0, kChildrenPerDirectory);
        for (const QString &child : children) {
            if (isHidden(child) || isLeftOut(child))
                continue;
            const bool childIsDir = QFileInfo(path + QLatin1Char('/') + child).isDir();
            listing +=
                QStringLiteral("    ") + child + (childIsDir ? QStringLiteral("/") : QString()) + QLatin1Char('\n');
        }
    }
    return listing;
}

std::optional<QString> SystemPromptBuilder::readTextPrefix(const QString &path, qsizetype characters)
{
    QFile file(path);
    if (QFileInfo(path).isDir() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Enough for the usual text (no character takes more than four bytes); read on only when
    // long clusters (combining marks, emoji sequences) leave fewer characters than wanted. A
    // pathological file is cut at the cap.
    constexpr qsizetype kCap = 4 * 1024 * 1024;
    // Four bytes per character plus four: for 2000 characters, the first read asks for 8004 bytes.
    qsizetype want = characters * 4 + 4;
    QByteArray bytes;
    for (;;) {
        bool atEnd = false;
        while (bytes.size() < want) {
            const QByteArray chunk = file.read(want - bytes.size());
            if (chunk.isEmpty()) {
                atEnd = true;
                break;
            }
            bytes += chunk;
        }
        // A read that filled `want` exactly may also have reached the end of the file. Checking
        // atEnd() here saves one more round.
        if (!atEnd && file.atEnd())
            atEnd = true;
        // Before the end, the bytes are cut by text::utf8BoundaryPrefix before decoding. At the
        // end, every byte read is decoded.
        const qsizetype usable = atEnd ? bytes.size() : text::utf8BoundaryPrefix(bytes);
        const std::optional<QString> text = text::decodeUtf8(QByteArrayView(bytes).first(usable));
        if (!text)
            return std::nullopt;
        // More clusters than wanted: the wanted ones are complete, none can grow further.
        if (atEnd || want >= kCap || text::graphemeCount(*text) > characters)
            return text::graphemePrefix(*text, characters);
        // Doubles the wanted size up to the 4 MiB cap (8004, then 16008 bytes, and so on) and
        // decodes the whole prefix again each round.
        want = std::min(want * 2, kCap);
    }
}

QString SystemPromptBuilder::projectNotes(const QString &installDir)
{
    QString notes;
    // Both files are tried in this order, and each one that is missing or unreadable gets no
    // block.
    for (const char *name : {"CLAUDE.md", ".zadodeduv/context.md"}) {
        // The path uses "/", which Qt accepts on every platform, so ".zadodeduv/context.md" works
        // as a nested path.
        const std::optional<QString> text = readTextPrefix(installDir + QLatin1Char('/') + name, kNoteCharacters);
        if (text)
            notes += QStringLiteral("\nPROJECT NOTES (") + name + QStringLiteral("):\n") + *text + QLatin1Char('\n');
    }
    return notes;
}

QString SystemPromptBuilder::build(const QString &installDir, const QString &userMessage, const QString &model)
{
    // Lowercased only for this comparison; isVisionModel gets the model as given and lowercases it
    // itself.
    const QString modelId = text::lower(model);
    // The small built-in model has a short context window: it gets the router prompt alone.
    if (modelId == QLatin1String(kBuiltInModel))
        return PromptResources::text(QStringLiteral("router"));

    QString prompt = PromptResources::text(QStringLiteral("base"));
    if (NudgeRules::isVisionModel(model))
        prompt += QLatin1Char('\n') + PromptResources::text(QStringLiteral("vision"));
    // Each section text starts with its own line break, so the sections follow one another on
    // separate lines.
    for (PromptSection section : sectionsFor(userMessage))
        prompt += sectionText(section);
    prompt += projectListing(installDir);
    prompt += projectNotes(installDir);
    return prompt;
}

QString buildSystemPrompt(const QString &installDir, const QString &userMessage, const QString &model)
{
    return SystemPromptBuilder::build(installDir, userMessage, model);
}

} // namespace zd
