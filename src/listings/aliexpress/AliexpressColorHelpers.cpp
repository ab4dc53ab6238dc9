/*
 * Maps free-form colour and size text from a product onto the option values of the AliExpress
 * category templates. Colour text is lower-cased and matched by substring against an ordered
 * table, and the first matching needle gives an English or Chinese family, chosen by whether the
 * sheet is a Chinese-colour template; empty or unmatched text falls back to the multi-colour
 * family. Size text is stripped of remarks, accessory phrases and trailing "version" or "size"
 * words, then rewritten as a sheet-specific prefix plus a letter or numbered-XL form.
 * parseColorVariantsFromSpec splits a colour specification into pieces and keeps one variant per
 * family found through the same table. Lookup tables are function-local statics built on first
 * call.
 */
#include "listings/aliexpress/AliexpressColorHelpers.h"

#include "core/text/Text.h"

#include <QMap>
#include <QRegularExpression>

namespace zd {

namespace {

// Fallback families for empty or unmatched colour text, and the value returned for every one-size
// spelling.
const QString kMulti = QStringLiteral("MULTI");
const QString kMultiZh = QStringLiteral("多色");
const QString kOneSize = QStringLiteral("Free size-One Size");

} // namespace

std::span<const AliexpressColorHelpers::ColorRow> AliexpressColorHelpers::colorTable()
{
    // Row order matters because the first needle contained in the text wins, so specific needles
    // precede generic ones: "dark grey" hits "dark gr" giving "Dark Grey" before "grey" could give
    // "Grey", and "navy blue" hits "navy" before "blue".
    static const std::vector<ColorRow> table = [] {
        const char *rows[][3] = {
            {"dark gr", "Dark Grey", "深灰色"},
            {"multi", "MULTI", "多色"},
            {"army", "army green", "军绿色"},
            {"navy", "Navy Blue", "蓝色"},
            {"wine", "wine red", "红色"},
            {"sky", "SKY BLUE", "天蓝"},
            {"khaki", "KHAKI", "灰"},
            {"mint", "Mint", "绿色"},
            {"skin", "White", "白色"},
            {"ivory", "White", "象牙白"},
            {"cream", "Beige", "象牙白"},
            {"violet", "PURPLE", "紫罗兰"},
            {"black", "Black", "黑色"},
            {"white", "White", "白色"},
            {"red", "Red", "红色"},
            {"blue", "Blue", "蓝色"},
            {"green", "Green", "绿色"},
            {"yellow", "Yellow", "黄色"},
            {"pink", "Pink", "粉色"},
            {"purple", "PURPLE", "紫色"},
            {"orange", "Orange", "橙色"},
            {"grey", "Grey", "灰"},
            {"gray", "Grey", "灰"},
            {"brown", "Brown", "赤褐色"},
            {"beige", "Beige", "Beige"},
            {"gold", "Gold", "金"},
            {"silver", "Silver", "银色"},
            {"黑", "Black", "黑色"},
            {"白", "White", "白色"},
            {"红", "Red", "红色"},
            {"蓝", "Blue", "蓝色"},
            {"绿", "Green", "绿色"},
            {"黄", "Yellow", "黄色"},
            {"粉", "Pink", "粉色"},
            {"紫", "PURPLE", "紫色"},
            {"橙", "Orange", "橙色"},
            {"灰", "Grey", "灰"},
            {"棕", "Brown", "赤褐色"},
            {"金", "Gold", "金"},
            {"银", "Silver", "银色"},
            {"象牙", "White", "象牙白"},
            {"肤", "White", "白色"},
            {"米", "Beige", "Beige"},
            {"军", "army green", "军绿色"},
            {"多色", "MULTI", "多色"},
            {"多", "MULTI", "多色"},
            {"彩", "MULTI", "多色"},
        };
        std::vector<ColorRow> out;
        for (const auto &row : rows)
            out.push_back({QString::fromUtf8(row[0]), QString::fromUtf8(row[1]), QString::fromUtf8(row[2])});
        return out;
    }();
    return table;
}

const QSet<QString> &AliexpressColorHelpers::ZH_COLOR_TEMPLATES()
{
    static const QSet<QString> set{QStringLiteral("ChainsLanyards")};
    return set;
}

const QMap<QString, QString> &AliexpressColorHelpers::SHEET_SIZE_PREFIX()
{
    static const QMap<QString, QString> map{{QStringLiteral("CasualPants"), QStringLiteral("General")},
                                            {QStringLiteral("Shirts"), QStringLiteral("General")}};
    return map;
}

const QSet<QString> &AliexpressColorHelpers::NUMBERED_XL_SHEETS()
{
    static const QSet<QString> set{QStringLiteral("AroPants")};
    return set;
}

QString AliexpressColorHelpers::findClosestColorFamily(const std::optional<QString> &text,
                                                       const std::optional<QString> &sheetName)
{
    // The sheet only chooses which column of the matched row is returned; matching always uses the
    // needle.
    const bool zh = sheetName && ZH_COLOR_TEMPLATES().contains(*sheetName);
    if (!text || text->isEmpty())
        return zh ? kMultiZh : kMulti;
    // Lower-casing lets "BLACK" match "black"; the Chinese needles are unaffected.
    const QString lowered = text::lower(*text);
    for (const ColorRow &row : colorTable()) {
        if (lowered.contains(row.needle))
            return zh ? row.familyZh : row.family;
    }
    return zh ? kMultiZh : kMulti;
}

QString AliexpressColorHelpers::mapToAESize(const QString &size, const QString &sheetName)
{
    // Strips parenthesised notes anywhere in the text, so "M (fits 60kg)" becomes "M".
    static const QRegularExpression remark = text::icuRegex(QStringLiteral(R"(\s*\([^)]*\))"));
    static const QRegularExpression accessories = text::icuRegex(
        QStringLiteral(R"(\s+(comes?\s+with|without|has\s+a|includes?|no\s+coaster|coaster)\s*.*$)"), true);
    static const QRegularExpression version = text::icuRegex(QStringLiteral(R"(\s+version\.?\s*$)"), true);
    static const QRegularExpression sizeWord = text::icuRegex(QStringLiteral(R"(\s+size\.?\s*$)"), true);
    static const QRegularExpression marketForm =
        text::icuRegex(QStringLiteral("^(Regular|General|Child size|Free size)"), true);
    static const QRegularExpression oneSize =
        text::icuRegex(QStringLiteral(R"(^(one.?size|free.?size|os|uni(versal)?|fits.?all)$)"), true);
    static const QRegularExpression numberedXl = text::icuRegex(QStringLiteral(R"(^(\d+)XL$)"));
    static const QRegularExpression manyX = text::icuRegex(QStringLiteral("^X{4,}L$"));
    static const QRegularExpression lettersSlashNumber = text::icuRegex(QStringLiteral(R"(^([A-Z]+)/\d+$)"));

    if (size.isEmpty())
        return QString();
    QString s = size.trimmed();
    s.remove(remark);
    s.remove(accessories);
    s.remove(version);
    // t keeps the text before the trailing "size" word is dropped: "One Size" cleans to "One",
    // which the one-size pattern misses, but t still equals "ONE SIZE" once upper-cased.
    const QString t = s;
    s.remove(sizeWord);
    const QString c = text::trimSpacesAndTabs(s);
    if (c.isEmpty())
        return QString();
    const QString u = c.toUpper();

    // Text already beginning with a market prefix such as "General" or "Free size" is returned
    // unchanged, so mapping an already mapped value leaves it alone.
    if (marketForm.match(c).hasMatch())
        return c;
    if (oneSize.match(u).hasMatch() || u == QLatin1String("ONE SIZE FITS ALL") ||
        t.trimmed().toUpper() == QLatin1String("ONE SIZE"))
        return kOneSize;

    // Sheets absent from the prefix map get "Regular"; on "Shirts" the size "m" becomes
    // "General-M".
    const QString prefix = SHEET_SIZE_PREFIX().value(sheetName, QStringLiteral("Regular"));
    // On numbered sheets the letter forms XL, XXL and XXXL become 1XL, 2XL and 3XL; for example,
    // "xl" gives "Regular-1XL" on "AroPants" but "Regular-XL" elsewhere.
    const bool numbered = NUMBERED_XL_SHEETS().contains(sheetName);
    const QString dash = prefix + QLatin1Char('-');

    static const QStringList letters{QStringLiteral("XXXS"), QStringLiteral("XXS"), QStringLiteral("XS"),
                                     QStringLiteral("S"),    QStringLiteral("M"),   QStringLiteral("L")};
    if (letters.contains(u))
        return dash + u;
    if (u == QLatin1String("XL"))
        return dash + (numbered ? QStringLiteral("1XL") : QStringLiteral("XL"));
    if (u == QLatin1String("XXL") || u == QLatin1String("2XL"))
        return dash + (numbered ? QStringLiteral("2XL") : QStringLiteral("XXL"));
    if (u == QLatin1String("XXXL") || u == QLatin1String("3XL"))
        return dash + (numbered ? QStringLiteral("3XL") : QStringLiteral("XXXL"));
    if (const QRegularExpressionMatch m = numberedXl.match(u); m.hasMatch())
        return dash + m.captured(1) + QStringLiteral("XL");
    // The count of X's gives the number, so "XXXXL" (five characters) becomes "4XL".
    if (manyX.match(u).hasMatch())
        return dash + QString::number(u.size() - 1) + QStringLiteral("XL");
    // Each recursion works on a strictly shorter text.
    if (u.startsWith(QLatin1String("SIZE ")))
        return mapToAESize(c.mid(5), sheetName);
    // A letter size followed by a number, as "XL/42", is mapped by its letters alone.
    if (const QRegularExpressionMatch m = lettersSlashNumber.match(u); m.hasMatch())
        return mapToAESize(m.captured(1), sheetName);
    // Only whole multiples of ten from 70 to 170 become child sizes: "110" gives "Child size-110",
    // while "115" and "180" fall through.
    if (const std::optional<qint64> number = text::parseStrictInt(u);
        number && *number >= 70 && *number <= 170 && *number % 10 == 0)
        return QStringLiteral("Child size-") + QString::number(*number);
    // Anything else keeps its cleaned, original-case text behind the prefix, so "28w" becomes
    // "Regular-28w".
    return dash + c;
}

std::vector<AliexpressColorHelpers::ColorVariant>
AliexpressColorHelpers::parseColorVariantsFromSpec(const QString &spec)
{
    static const QRegularExpression brackets = text::icuRegex(QStringLiteral(R"([\[\]?])"));
    static const QRegularExpression blanks = text::icuRegex(QStringLiteral(R"(\s{2,})"));
    static const QRegularExpression firstWord = text::icuRegex(QStringLiteral(R"(^\S*)"));

    std::vector<ColorVariant> variants;
    if (spec.isEmpty())
        return variants;
    // A semicolon takes precedence as the separator whenever one appears, so "Red, dark; Blue"
    // splits into two pieces.
    const QChar separator = spec.contains(QLatin1Char(';')) ? QLatin1Char(';') : QLatin1Char(',');
    QSet<QString> families;
    for (QString piece : spec.split(separator, Qt::SkipEmptyParts)) {
        piece.replace(brackets, QStringLiteral(" "));
        piece.replace(blanks, QStringLiteral(" "));
        piece = text::trimSpacesAndTabs(piece);
        if (piece.isEmpty())
            continue;
        // Only the first word, capped at 50 graphemes, is used as the label and matched. "Dark
        // Grey" yields the label "Dark", which no needle matches, so it falls back to MULTI.
        const QString label = text::graphemePrefix(firstWord.match(piece).captured(0), 50);
        // No sheet is passed, so the family is always the English one.
        const QString family = findClosestColorFamily(label);
        // Later pieces of an already seen family are dropped, so "Black;Black Matte" gives a
        // single variant.
        if (families.contains(family))
            continue;
        families.insert(family);
        variants.push_back({label, family});
    }
    return variants;
}

} // namespace zd
