/*
 * Checks BoundedLog, a text log capped at a count of user-perceived characters. Once an append
 * takes it past the limit, it is cut to a marker plus the last kept characters, and append returns
 * how much it dropped. The cases cover the arithmetic of a cut, the marker counting toward the
 * next cut, and characters whose code units arrive over several appends. A long run cut in a
 * single append closes the set.
 */
#include "core/text/Text.h"
#include "selfhosted/BoundedLog.h"
#include "support/TestPrinters.h"

#include <gtest/gtest.h>

namespace zd {
namespace {

const QString kMarker = QStringLiteral("(cut)\n");

TEST(BoundedLogTest, CutsPastTheLimitToMarkerAndKeptTail)
{
    BoundedLog log(20, 4, kMarker);
    // Exactly at the limit of 20 nothing is cut, and append returns 0.
    EXPECT_EQ(log.append(QStringLiteral("01234567890123456789")), 0);
    // The 21st character cuts: 21 minus the 4 kept leaves 17 dropped, which is the returned count.
    EXPECT_EQ(log.append(QStringLiteral("A")), 17);
    EXPECT_EQ(log.text(), kMarker + QStringLiteral("789A"));
    // The marker counts; the next cut takes it away with the old text.
    EXPECT_EQ(log.append(QStringLiteral("BCDEFGHIJK")), 0);
    // Now marker 6 + kept 4 + 10 + 1 makes 21 again. The cut drops the whole 6-character marker
    // and the 11 characters "789ABCDEFGH" before the new tail.
    EXPECT_EQ(log.append(QStringLiteral("L")), kMarker.size() + 11);
    EXPECT_EQ(log.text(), kMarker + QStringLiteral("IJKL"));
}

// Characters, not UTF-16 units: marks, flags and emoji sequences that arrive in pieces count
// once, and a cut never splits one.
TEST(BoundedLogTest, CountsCharactersThatArriveInPieces)
{
    const QString flag = QStringLiteral("🇨🇳");
    const QString family = QStringLiteral("👨‍👩‍👧");
    struct Case {
        const char *name;
        QStringList pieces;
        qsizetype characters;
    };
    // Each case gives its expected total. A base letter with two marks plus x is 2. Three regional
    // indicators (the flag's two halves, then the first half again) are one flag and one lone
    // indicator, so 2. The joiner sequence split just after each joiner is 1. CR and LF in
    // separate appends are one break, so 3.
    const Case cases[] = {
        {"combining mark", {QStringLiteral("e"), QStringLiteral("\u0301"), QStringLiteral("\u0302x")}, 2},
        {"flag halves", {flag.left(2), flag.mid(2), flag.left(2)}, 2},
        {"joined emoji", {family.left(3), family.mid(3, 3), family.mid(6)}, 1},
        {"line breaks", {QStringLiteral("a\r"), QStringLiteral("\nb")}, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        BoundedLog log(1000, 10, kMarker);
        for (const QString &piece : c.pieces)
            log.append(piece);
        EXPECT_EQ(log.graphemeCount(), c.characters);
        // The running count must equal a fresh count of the whole text, so appends that join
        // earlier characters do not make it drift.
        EXPECT_EQ(log.graphemeCount(), text::graphemeCount(log.text()));
    }
}

TEST(BoundedLogTest, AMarkThatJoinsTheLastCharacterDoesNotCut)
{
    BoundedLog log(5, 2, kMarker);
    log.append(QStringLiteral("abcde"));
    // Both marks join e, so the count stays at the limit of 5 and nothing is cut.
    EXPECT_EQ(log.append(QStringLiteral("\u0301\u0301")), 0);
    EXPECT_EQ(log.graphemeCount(), 5);
    EXPECT_GT(log.append(QStringLiteral("f")), 0);
    // The kept tail of 2 is e with both its marks, then f; a cut never leaves a bare mark at the
    // start.
    EXPECT_EQ(log.text(), kMarker + QStringLiteral("e\u0301\u0301f"));
}

TEST(BoundedLogTest, FiftyThousandAndOneCharactersBecomeMarkerAndLastFortyThousand)
{
    BoundedLog log(50000, 40000, kMarker);
    QString text;
    for (int i = 0; i < 50001; ++i)
        text += i % 2 ? QStringLiteral("中") : QStringLiteral("a");
    // The first half of 25000 stays under the limit. Only the second append, reaching 50001, cuts.
    log.append(text.left(25000));
    log.append(text.mid(25000));
    EXPECT_EQ(log.text(), kMarker + text.right(40000));
    // The count is the 40000 kept characters plus the marker's own characters.
    EXPECT_EQ(log.graphemeCount(), 40000 + text::graphemeCount(kMarker));
}

} // namespace
} // namespace zd
