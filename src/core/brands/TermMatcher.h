#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

namespace zd {

// Finds which of many needles occur in a text, all at once: an Aho–Corasick automaton over the
// needles, so a test costs one pass over the text however many needles there are (brand lists
// hold thousands of names and aliases, and every product title is tested).
//
// Semantics are those of the plain scan it replaces: the text and every needle are lowercased
// (Unicode default case mapping, locale-free) and brought to NFC, and a needle matches where it
// occurs as a substring, also inside longer words and runs of Chinese characters. Of all needles
// that occur, the one earliest in the list wins, exactly as if the list were walked in order and
// the walk stopped at the first hit. NFC on both sides makes a precomposed and a decomposed
// accented letter equal, and keeps "chloe" from matching inside "chloé". An empty needle
// matches nothing, as an empty searched text is contained nowhere.
//
// Built once per list (construction is the costly step); matching is const and may run from any
// number of threads at once.
class TermMatcher {
public:
    TermMatcher();
    explicit TermMatcher(const QStringList &needles);

    // The form both sides are compared in: lowercased, then NFC.
    static QString prepare(const QString &text);

    // The index in the list of the first needle that occurs in the text, or nothing.
    std::optional<qsizetype> firstMatch(const QString &text) const;
    bool matches(const QString &text) const { return firstMatch(text).has_value(); }

    // Number of needles the matcher was built from, empty ones included.
    qsizetype size() const { return size_; }

private:
    static constexpr std::int32_t kNone = INT32_MAX;

    std::int32_t step(std::int32_t state, char16_t unit) const;
    std::int32_t child(std::int32_t state, char16_t unit) const;

    qsizetype size_ = 0;
    // Trie nodes in breadth-first order (node 0 is the root). The children of node n are the
    // edges [firstEdge_[n], firstEdge_[n + 1]), sorted by code unit.
    std::vector<std::int32_t> firstEdge_;
    std::vector<char16_t> edgeUnit_;
    std::vector<std::int32_t> edgeTarget_;
    std::vector<std::int32_t> fail_;
    // Smallest needle index ending at the node or at any node on its failure chain; kNone when
    // none does.
    std::vector<std::int32_t> best_;
    // The root's transitions for every UTF-16 code unit (0 = stay at the root): most steps of a
    // scan start at the root, and this makes them one load.
    std::vector<std::int32_t> rootNext_;
    std::int32_t smallestIndex_ = kNone;
};

} // namespace zd
