#pragma once

#include <QString>

#include <span>

// What the image check looks for in the text read from a product picture.
namespace zd::ImageTextRules {

struct WatermarkKeyword {
    const char *keyword; // UTF-8
    bool anyCase;        // compared with the lowercased text; otherwise with the text as read
};

// Marketplace, factory and web marks, in the order they are tried.
std::span<const WatermarkKeyword> watermarkKeywords();

// Whether `keyword` occurs in `text` (a plain substring, no word boundaries); `lowered` is
// text::lower(text), passed in so that a walk over the table lowercases once.
bool keywordOccurs(const WatermarkKeyword &keyword, const QString &text, const QString &lowered);

// At least one CJK ideograph: U+4E00–U+9FFF, U+3400–U+4DBF or U+F900–U+FAFF. No punctuation,
// no full-width forms, no ideographs beyond the basic plane.
bool containsChinese(const QString &text);

// Any keyword of the table.
bool containsWatermark(const QString &text);

} // namespace zd::ImageTextRules
