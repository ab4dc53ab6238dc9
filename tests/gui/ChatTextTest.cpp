/*
 * Unit tests for three text helpers of the chat screen: finding links in message text, the text a
 * message shows, and reading an attached text file's prefix as UTF-8 counted in graphemes.
 */
#include "gui/chat/ChatAttachments.h"
#include "gui/chat/MessageText.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

namespace zd {
namespace {

TEST(MessageTextTest, LinksAreWebAndMailAddressesWithoutTrailingPunctuation)
{
    const struct {
        const char *text;
        std::vector<std::pair<const char *, const char *>> links; // as found, where it leads
    } cases[] = {
        {"see https://example.com/a?b=1&c=2#x now",
         {{"https://example.com/a?b=1&c=2#x", "https://example.com/a?b=1&c=2#x"}}},
        {"(http://example.org/wiki/A_(b)).", {{"http://example.org/wiki/A_(b)", "http://example.org/wiki/A_(b)"}}},
        {"go to www.example.com, then", {{"www.example.com", "http://www.example.com"}}},
        {"mail a.b@example.co.uk or mailto:x@y.example!",
         {{"a.b@example.co.uk", "mailto:a.b@example.co.uk"}, {"mailto:x@y.example", "mailto:x@y.example"}}},
        {"HTTPS://EXAMPLE.COM", {{"HTTPS://EXAMPLE.COM", "https://EXAMPLE.COM"}}},
        {"javascript:alert(1) file:///etc/passwd data:text/html,<b>x</b> ftp://example.com", {}},
        {"<a href=\"https://e.example\">x</a>", {{"https://e.example", "https://e.example"}}},
        {"http:// nothing, https://?q, www.nodot", {}},
        {"中文https://example.com/路径", {{"https://example.com/", "https://example.com/"}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const QString text = QString::fromUtf8(c.text);
        const QList<MessageText::Link> links = MessageText::findLinks(text);
        ASSERT_EQ(links.size(), static_cast<qsizetype>(c.links.size()));
        for (qsizetype i = 0; i < links.size(); ++i) {
            EXPECT_EQ(text.mid(links[i].start, links[i].length), QString::fromUtf8(c.links[i].first));
            EXPECT_EQ(links[i].url, QUrl(QString::fromUtf8(c.links[i].second)));
            // Every link that is found must also pass the openable check used when a link is
            // clicked.
            EXPECT_TRUE(MessageText::isOpenableLink(links[i].url));
        }
    }
}

TEST(MessageTextTest, ShownTextIsTrimmedOrTheThinkingText)
{
    // Leading and trailing whitespace is trimmed, inner line breaks stay. Text that is only
    // whitespace, including the ideographic space U+3000, or empty text shows the thinking text.
    EXPECT_EQ(MessageText::displayContent(QStringLiteral("\n\n  hi\n there \t\n"), QStringLiteral("T")), "hi\n there");
    EXPECT_EQ(MessageText::displayContent(QStringLiteral(" \n\t\u3000"), QStringLiteral("T")), "T");
    EXPECT_EQ(MessageText::displayContent(QString(), QStringLiteral("T")), "T");
}

TEST(ChatAttachmentsTest, TextPrefixIsCheckedAsUtf8AcrossPiecesAndKeepsWholeGraphemes)
{
    test::ScopedTempHome home;
    const QString flag = QStringLiteral("🇨🇳");
    const QString family = QStringLiteral("👨‍👩‍👧");
    const QString text = flag + QStringLiteral("é") + family + QStringLiteral("漢字abc") + flag;
    const QString path = home.file(QStringLiteral("t.txt"));
    test::writeFile(path, text.toUtf8());
    // Every piece size cuts some sequence in two; the result must not depend on it.
    for (qsizetype piece : {1, 2, 3, 5, 7, 64}) {
        SCOPED_TRACE(piece);
        // Counted in graphemes: the flag, the accented letter and the family emoji are one each,
        // though each spans several code points. A limit of 100 returns the whole text and 0 an
        // empty string, for every piece size.
        EXPECT_EQ(ChatAttachments::readUtf8Prefix(path, 3, piece), flag + QStringLiteral("é") + family);
        EXPECT_EQ(ChatAttachments::readUtf8Prefix(path, 100, piece), text);
        EXPECT_EQ(ChatAttachments::readUtf8Prefix(path, 0, piece), QString());
    }

    // Any invalid UTF-8 rejects the file, even when it lies after the part that would be kept: a
    // stray byte, a truncated sequence, an overlong encoding, a surrogate half.
    const struct {
        const char *name;
        QByteArray bytes;
    } rejected[] = {
        {"bad byte after the kept part", text.toUtf8() + "\xff"},
        {"ends inside a sequence", text.toUtf8() + "\xe6\xbc"},
        {"overlong slash", QByteArray("ab\xc0\xaf")},
        {"surrogate half", QByteArray("ab\xed\xa0\x80")},
    };
    for (const auto &r : rejected) {
        SCOPED_TRACE(r.name);
        test::writeFile(path, r.bytes);
        EXPECT_EQ(ChatAttachments::readUtf8Prefix(path, 2, 3), std::nullopt);
    }
    // A folder and a device file are rejected too.
    EXPECT_EQ(ChatAttachments::readUtf8Prefix(home.path(), 2), std::nullopt) << "a folder";
    EXPECT_EQ(ChatAttachments::readUtf8Prefix(QStringLiteral("/dev/zero"), 2), std::nullopt) << "a device";
}

} // namespace
} // namespace zd
