/*
 * Looks for watermark keywords and CJK ideographs in text read from a picture. containsWatermark
 * lowercases the text once, then walks the keyword table in order and stops at the first keyword
 * that keywordOccurs finds.
 */
#include "sourcing/ImageTextRules.h"

#include "core/text/Text.h"

#include <QList>

namespace zd::ImageTextRules {

namespace {
constexpr WatermarkKeyword kKeywords[] = {
    {"1688", false}, {"taobao", true}, {"tmall", true}, {"alibaba", true}, {"淘宝", false}, {"天猫", false},
    {"阿里", false}, {"厂家", false},  {"直销", false}, {"批发", false},   {"工厂", false}, {"www.", true},
    {".com", true},  {".cn", true},    {"©", false},    {"®", false},      {"™", false},
};
} // namespace

std::span<const WatermarkKeyword> watermarkKeywords()
{
    return kKeywords;
}

bool keywordOccurs(const WatermarkKeyword &keyword, const QString &text, const QString &lowered)
{
    const QString needle = QString::fromUtf8(keyword.keyword);
    // An anyCase keyword is lowercased as well and sought in the lowered text, so "TAOBAO" in a
    // picture matches. Other keywords, such as the Chinese words and the marks, are sought in the
    // text as read.
    return keyword.anyCase ? text::containsCanonical(lowered, text::lower(needle))
                           : text::containsCanonical(text, needle);
}

bool containsChinese(const QString &text)
{
    for (const char32_t c : text.toUcs4()) {
        if ((c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0xF900 && c <= 0xFAFF))
            return true;
    }
    return false;
}

bool containsWatermark(const QString &text)
{
    const QString lowered = text::lower(text);
    for (const WatermarkKeyword &keyword : kKeywords) {
        if (keywordOccurs(keyword, text, lowered))
            return true;
    }
    return false;
}

} // namespace zd::ImageTextRules
