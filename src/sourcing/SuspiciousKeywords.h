#pragma once

#include <QRegularExpression>
#include <QString>

#include <optional>
#include <vector>

namespace zd {

// The title patterns of the brand prefilter that hint at a branded or counterfeit product even
// when no banned brand is named: brand-adjacent words, luxury and export-surplus words, the
// short codes of the big fashion houses, and celebrity/influencer copy words.
class SuspiciousKeywords {
public:
    struct Pattern {
        QRegularExpression pattern;
        QString reason;
    };

    // The four patterns, in the order they are tried. Compiled once, on first use, and only
    // read afterwards, so matching from several runs at once is safe.
    static const std::vector<Pattern> &patterns();

    // The reason of the first pattern that matches anywhere in the title (as given, not
    // lowercased), or nothing.
    static std::optional<QString> firstMatch(const QString &title);
};

} // namespace zd
