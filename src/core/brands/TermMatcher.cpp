#include "core/brands/TermMatcher.h"

#include "core/text/Text.h"

#include <algorithm>
#include <deque>
#include <string_view>

namespace zd {

namespace {

std::u16string_view unitsOf(const QString &text)
{
    return {reinterpret_cast<const char16_t *>(text.utf16()), static_cast<std::size_t>(text.size())};
}

struct Pending {
    std::int32_t node;
    std::size_t lo;
    std::size_t hi;
    std::size_t depth;
};

} // namespace

TermMatcher::TermMatcher() : firstEdge_{0, 0}, fail_{0}, best_{kNone} {}

TermMatcher::TermMatcher(const QStringList &needles) : size_(needles.size())
{
    // Needles in code-unit order: the needles below one trie node then form one contiguous run,
    // the ones ending at the node first, so the trie can be laid out level by level with each
    // node's children side by side and already sorted.
    std::vector<QString> prepared;
    prepared.reserve(needles.size());
    struct Entry {
        std::u16string_view units;
        std::int32_t index;
    };
    std::vector<Entry> sorted;
    sorted.reserve(needles.size());
    for (qsizetype i = 0; i < needles.size(); ++i)
        prepared.push_back(prepare(needles[i]));
    for (qsizetype i = 0; i < needles.size(); ++i) {
        if (!prepared[i].isEmpty())
            sorted.push_back({unitsOf(prepared[i]), static_cast<std::int32_t>(i)});
    }
    std::sort(sorted.begin(), sorted.end(), [](const Entry &a, const Entry &b) {
        return a.units < b.units; // equal needles: the smallest index is kept below
    });

    std::vector<std::int32_t> parent{0};
    std::vector<char16_t> unitFromParent{0};
    best_.push_back(kNone);
    firstEdge_.push_back(0);
    std::deque<Pending> queue{{0, 0, sorted.size(), 0}};
    while (!queue.empty()) {
        const Pending p = queue.front();
        queue.pop_front();
        std::size_t i = p.lo;
        for (; i < p.hi && sorted[i].units.size() == p.depth; ++i)
            best_[p.node] = std::min(best_[p.node], sorted[i].index);
        while (i < p.hi) {
            const char16_t unit = sorted[i].units[p.depth];
            std::size_t j = i + 1;
            while (j < p.hi && sorted[j].units[p.depth] == unit)
                ++j;
            const auto childNode = static_cast<std::int32_t>(parent.size());
            parent.push_back(p.node);
            unitFromParent.push_back(unit);
            best_.push_back(kNone);
            edgeUnit_.push_back(unit);
            edgeTarget_.push_back(childNode);
            queue.push_back({childNode, i, j, p.depth + 1});
            i = j;
        }
        // Nodes leave the queue in id order, so this closes the edge range of node p.node.
        firstEdge_.push_back(static_cast<std::int32_t>(edgeUnit_.size()));
    }

    const std::size_t nodeCount = parent.size();
    rootNext_.assign(0x10000, 0);
    for (std::int32_t e = firstEdge_[0]; e < firstEdge_[1]; ++e)
        rootNext_[edgeUnit_[e]] = edgeTarget_[e];

    // Failure links in breadth-first order: a node's parent, and every shorter node, is done
    // before it. The best index folds in the failure chain, so a scan reads one value per step.
    fail_.assign(nodeCount, 0);
    for (std::size_t n = 1; n < nodeCount; ++n) {
        if (parent[n] != 0)
            fail_[n] = step(fail_[parent[n]], unitFromParent[n]);
        best_[n] = std::min(best_[n], best_[fail_[n]]);
    }
    for (const Entry &entry : sorted)
        smallestIndex_ = std::min(smallestIndex_, entry.index);
}

QString TermMatcher::prepare(const QString &text)
{
    return text::nfc(text::lower(text));
}

std::int32_t TermMatcher::child(std::int32_t state, char16_t unit) const
{
    const auto begin = edgeUnit_.begin() + firstEdge_[state];
    const auto end = edgeUnit_.begin() + firstEdge_[state + 1];
    const auto it = std::lower_bound(begin, end, unit);
    if (it == end || *it != unit)
        return -1;
    return edgeTarget_[it - edgeUnit_.begin()];
}

std::int32_t TermMatcher::step(std::int32_t state, char16_t unit) const
{
    while (state != 0) {
        const std::int32_t next = child(state, unit);
        if (next >= 0)
            return next;
        state = fail_[state];
    }
    return rootNext_.empty() ? 0 : rootNext_[unit];
}

std::optional<qsizetype> TermMatcher::firstMatch(const QString &text) const
{
    if (smallestIndex_ == kNone)
        return std::nullopt;
    std::int32_t found = kNone;
    std::int32_t state = 0;
    for (const QChar c : prepare(text)) {
        state = step(state, c.unicode());
        if (best_[state] < found) {
            found = best_[state];
            if (found == smallestIndex_) // nothing earlier in the list can still turn up
                break;
        }
    }
    if (found == kNone)
        return std::nullopt;
    return found;
}

} // namespace zd
