// Text surgery on worksheet parts: new cells and rows, appends, replacements and single cells.
#include "listings/xlsx/XlsxCodec.h"
#include "listings/xlsx/XlsxSheetXml.h"

#include <gtest/gtest.h>

#include <cmath>
#include <tuple>

using zd::XlsxCodec;
using zd::XlsxSheetXml;
using CellValue = zd::XlsxCodec::CellValue;
using Row = zd::XlsxCodec::Row;

namespace {

// Wraps row XML in a minimal worksheet, with a dimension element before sheetData and a rowBreaks
// element after it, so tests can see that edits touch only sheetData and the dimension ref. The
// default "A1:Z10" starts in row 1, which is the form that the replace and append tests expect to
// be moved or stretched.
QString sheet(const QString &rows, const QString &dimension = QStringLiteral("A1:Z10"))
{
    return QStringLiteral("<worksheet><dimension ref=\"") + dimension + QStringLiteral("\"/><sheetData>") + rows +
           QStringLiteral("</sheetData><rowBreaks count=\"1\"><brk id=\"5\"/></rowBreaks></worksheet>");
}

// Builds rows from..to inclusive, each with spans and one styled cell whose value is its own row
// number. For 1..2 it yields two rows; for 3..2 it yields an empty string.
QString numberedRows(int from, int to)
{
    QString out;
    for (int r = from; r <= to; ++r)
        out += QStringLiteral("<row r=\"%1\" spans=\"1:2\"><c r=\"A%1\" s=\"3\"><v>%1</v></c></row>").arg(r);
    return out;
}

TEST(XlsxSheetXml, ColumnLettersBothWays)
{
    const struct {
        qint64 column;
        const char *letters;
    } cases[] = {{1, "A"},     {26, "Z"},      {27, "AA"}, {52, "AZ"}, {702, "ZZ"},
                 {703, "AAA"}, {16384, "XFD"}, {0, "A"},   {-4, "A"}};
    // Each case checks columnLetters. Only positive columns are read back, because 0 and -4 both
    // give "A" and so cannot round-trip.
    for (const auto &c : cases) {
        EXPECT_EQ(XlsxCodec::columnLetters(c.column), QString::fromLatin1(c.letters)) << c.column;
        if (c.column >= 1) {
            // A row number follows the letters, so parseColLetters must stop at the first digit.
            EXPECT_EQ(XlsxCodec::parseColLetters(QString::fromLatin1(c.letters) + QStringLiteral("12")), c.column);
        }
    }
    EXPECT_EQ(XlsxCodec::parseColLetters(u"B12"), 2);
    // Lower-case letters count like upper case: "aa" is 1*26+1 = 27.
    EXPECT_EQ(XlsxCodec::parseColLetters(u"aa3"), 27);
    EXPECT_EQ(XlsxCodec::parseColLetters(u"12"), 0);
    EXPECT_EQ(XlsxCodec::parseColLetters(u""), 0);
    // Sixteen Z's are worth more than any 64-bit value can hold, so the result is 0, the same as
    // for a reference with no letters.
    EXPECT_EQ(XlsxCodec::parseColLetters(u"ZZZZZZZZZZZZZZZZ1"), 0) << "overflowing letters name no column";
}

TEST(XlsxSheetXml, NumbersAndTextsAsCellValues)
{
    const struct {
        double value;
        const char *text;
    } numbers[] = {{3.0, "3"},
                   {-7.0, "-7"},
                   {2.5, "2.5"},
                   {-0.0, "0"},
                   {2.0 / 3.0, "0.6666666666666666"},
                   {12345.67, "12345.67"},
                   {999999999999999.0, "999999999999999"},
                   {0.1 + 0.2, "0.30000000000000004"},
                   {1e20, "1e+20"}};
    // Each text must match exactly and also parse back to the same double. That means formatNumber
    // gives the shortest form that round-trips: 0.1+0.2 keeps seventeen digits, 12345.67 needs no
    // extra digits, and negative zero prints as "0" yet still compares equal.
    for (const auto &n : numbers) {
        const QString text = XlsxSheetXml::formatNumber(n.value);
        EXPECT_EQ(text, QString::fromLatin1(n.text));
        EXPECT_EQ(text.toDouble(), n.value) << "reads back exactly: " << n.text;
    }
    // For 1e15 the exact text is not fixed; only an exact read-back is required.
    EXPECT_EQ(XlsxSheetXml::formatNumber(1e15).toDouble(), 1e15);

    EXPECT_EQ(XlsxSheetXml::cellXml(QStringLiteral("B3"), CellValue::number(2.5)),
              QStringLiteral("<c r=\"B3\"><v>2.5</v></c>"));
    // Markup characters become entities, quotes and apostrophes included. Tab, newline and
    // carriage return stay, the controls \x01 and \x1f are dropped, and non-ASCII text passes
    // unchanged. Strings always go inline, with xml:space preserve.
    EXPECT_EQ(XlsxSheetXml::cellXml(QStringLiteral("B3"),
                                    CellValue::string(QStringLiteral("a<b> & \"c\" 'd'\t\n\r\x01\x1f 中"))),
              QStringLiteral("<c r=\"B3\" t=\"inlineStr\"><is><t xml:space=\"preserve\">"
                             "a&lt;b&gt; &amp; &quot;c&quot; &apos;d&apos;\t\n\r 中</t></is></c>"));
    // An empty value yields no cell text at all, so callers can skip it.
    EXPECT_EQ(XlsxSheetXml::cellXml(QStringLiteral("B3"), CellValue::empty()), QString());
    // Cells come out sorted by column and the empty column 2 is dropped. Column 0 is written as
    // "A4", the same as column 1, because columnLetters maps 0 to "A".
    EXPECT_EQ(XlsxSheetXml::rowXml(4, Row{{3, CellValue::number(1)},
                                          {1, CellValue::string(QStringLiteral("x"))},
                                          {2, CellValue::empty()},
                                          {0, CellValue::number(9)}}),
              QStringLiteral("<row r=\"4\"><c r=\"A4\"><v>9</v></c><c r=\"A4\" t=\"inlineStr\"><is><t "
                             "xml:space=\"preserve\">x</t></is></c>"
                             "<c r=\"C4\"><v>1</v></c></row>"));
    // A row with no cells still gets both its open and close tags, never a self-closed tag.
    EXPECT_EQ(XlsxSheetXml::rowXml(7, Row{}), QStringLiteral("<row r=\"7\"></row>"));
}

TEST(XlsxSheetXml, AppendsFollowTheHighestRow)
{
    const QList<Row> two{Row{{1, CellValue::string(QStringLiteral("a"))}}, Row{{2, CellValue::number(5)}}};
    // Highest row 2 (written out of order, self-closed rows included) gives rows 3 and 4.
    const QString appended = XlsxSheetXml::appendRows(sheet(QStringLiteral("<row r=\"2\"/><row r=\"1\"></row>")), two);
    // The new rows go just before </sheetData>, after the existing rows in the order they were
    // written. The dimension text does not change because "A1:Z10" already covers rows 3 and 4 in
    // columns A and B.
    EXPECT_EQ(appended,
              sheet(QStringLiteral(
                  "<row r=\"2\"/><row r=\"1\"></row>"
                  "<row r=\"3\"><c r=\"A3\" t=\"inlineStr\"><is><t xml:space=\"preserve\">a</t></is></c></row>"
                  "<row r=\"4\"><c r=\"B4\"><v>5</v></c></row>")))
        << "the dimension stays as it was";
    // With no rows the highest row is 0, so appending numbers the first new row 1 and places it
    // right after the sheetData start tag.
    EXPECT_EQ(XlsxSheetXml::highestRowNumber(sheet(QString())), 0);
    EXPECT_TRUE(XlsxSheetXml::appendRows(sheet(QString()), two).contains(QStringLiteral("<sheetData><row r=\"1\">")));
    // The overlong r value is skipped rather than clamped, which leaves 5 as the highest row.
    EXPECT_EQ(XlsxSheetXml::highestRowNumber(u"<row r=\"99999999999999999999\"></row><row r=\"5\"></row>"), 5)
        << "a number beyond 64 bits is passed over";
    // A self-closed <sheetData/> has no closing tag to insert before, so appendRows throws instead
    // of returning text.
    try {
        XlsxSheetXml::appendRows(QStringLiteral("<worksheet><sheetData/></worksheet>"), two);
        FAIL() << "no error";
    } catch (const XlsxCodec::CodecError &e) {
        EXPECT_EQ(e.description(), QStringLiteral("xlsx parse error: worksheet has no </sheetData>"));
    }
}

TEST(XlsxSheetXml, ReplacementKeepsRowsBelowStartAndMovesTheDimension)
{
    // Five one-cell rows holding 100..104 in column A.
    QList<Row> five;
    for (int i = 0; i < 5; ++i)
        five.append(Row{{1, CellValue::number(100 + i)}});
    // Rows 3..10 of the original are removed and the five new rows take numbers 3..7. Because the
    // dimension starts at A1, its last row becomes 7 while its column part Z stays: "A1:Z10"
    // becomes "A1:Z7".
    const QString out = XlsxSheetXml::replaceRows(sheet(numberedRows(1, 10)), 3, five);
    QString expectedRows = numberedRows(1, 2);
    for (int i = 0; i < 5; ++i)
        expectedRows += QStringLiteral("<row r=\"%1\"><c r=\"A%1\"><v>%2</v></c></row>").arg(3 + i).arg(100 + i);
    EXPECT_EQ(out, sheet(expectedRows, QStringLiteral("A1:Z7")));

    // No rows: everything from the start row goes, the dimension stays.
    EXPECT_EQ(XlsxSheetXml::replaceRows(sheet(numberedRows(1, 4)), 2, {}), sheet(numberedRows(1, 1)));
    // A dimension not starting in row 1 is left alone.
    EXPECT_EQ(XlsxSheetXml::replaceRows(sheet(numberedRows(1, 4), QStringLiteral("B2:C4")), 2, five.mid(0, 1)),
              sheet(numberedRows(1, 1) + QStringLiteral("<row r=\"2\"><c r=\"A2\"><v>100</v></c></row>"),
                    QStringLiteral("B2:C4")));
    // replaceRows throws the same CodecError as appendRows when there is no </sheetData>.
    EXPECT_THROW(XlsxSheetXml::replaceRows(QStringLiteral("<sheetData/>"), 1, five), XlsxCodec::CodecError);
}

TEST(XlsxSheetXml, SelfClosedRowsAreRowsWithoutCells)
{
    // Rows 2 and 4 are self-closed and carry attributes. They test that finding a row's end does
    // not run on into the next row's cells.
    const QString rows = QStringLiteral("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"
                                        "<row r=\"2\" ht=\"20\"/>"
                                        "<row r=\"3\"><c r=\"A3\"><v>3</v></c></row>"
                                        "<row r=\"4\" spans=\"1:3\" />"
                                        "<row r=\"5\"><c r=\"A5\"><v>5</v></c></row>");
    // Replacing from 4 leaves row 3 whole although a self-closed row stands before it.
    EXPECT_EQ(XlsxSheetXml::replaceRows(sheet(rows), 4, {}),
              sheet(QStringLiteral("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row><row r=\"2\" ht=\"20\"/>"
                                   "<row r=\"3\"><c r=\"A3\"><v>3</v></c></row>")));
    // Starting from row 2, the self-closed row 2 and every row after it are removed.
    EXPECT_EQ(XlsxSheetXml::replaceRows(sheet(rows), 2, {}),
              sheet(QStringLiteral("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>")));
    // Setting a cell on a self-closed row fills that row only.
    EXPECT_EQ(
        *XlsxSheetXml::setCell(sheet(rows), 2, 2, CellValue::number(7)),
        sheet(QStringLiteral("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row><row r=\"2\"><c r=\"B2\"><v>7</v></c></row>"
                             "<row r=\"3\"><c r=\"A3\"><v>3</v></c></row><row r=\"4\" spans=\"1:3\" />"
                             "<row r=\"5\"><c r=\"A5\"><v>5</v></c></row>")));
    // A self-closed row also counts toward the highest row number.
    EXPECT_EQ(XlsxSheetXml::highestRowNumber(QStringLiteral("<row r=\"1\"></row><row r=\"8\"/>")), 8);
}

TEST(XlsxSheetXml, SettingOneCell)
{
    // Row 2 holds a shared-string cell, a self-closed styled cell, a formula cell and a distant
    // cell in column H, plus the row attributes spans and ht. The cases below rebuild it from the
    // cell pieces declared next.
    const QString row2 = QStringLiteral(
        "<row r=\"2\" spans=\"1:8\" ht=\"15\"><c r=\"A2\" s=\"1\" t=\"s\"><v>0</v></c>"
        "<c r=\"B2\" s=\"2\"/><c r=\"D2\"><f>A1+1</f><v>4</v></c><c r=\"H2\" t=\"s\"><v>3</v></c></row>");
    const QString base = sheet(QStringLiteral("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>") + row2 +
                               QStringLiteral("<row r=\"9\"><c r=\"A9\"><v>9</v></c></row>"));
    const QString row1 = QStringLiteral("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>");
    const QString row9 = QStringLiteral("<row r=\"9\"><c r=\"A9\"><v>9</v></c></row>");
    const QString a2 = QStringLiteral("<c r=\"A2\" s=\"1\" t=\"s\"><v>0</v></c>");
    const QString d2 = QStringLiteral("<c r=\"D2\"><f>A1+1</f><v>4</v></c>");
    const QString h2 = QStringLiteral("<c r=\"H2\" t=\"s\"><v>3</v></c>");
    const QString imported =
        QStringLiteral("<c r=\"B2\" t=\"inlineStr\"><is><t xml:space=\"preserve\">IMPORT</t></is></c>");

    // Each case gives a 1-based row and column, the value to write, and the whole expected
    // worksheet.
    struct Case {
        const char *what;
        qint64 row;
        int col;
        CellValue value;
        QString expected;
    };
    // A rewritten row keeps only its r attribute, while its other cells keep their exact text,
    // style and formula included. A new cell or row is placed by number between its neighbours.
    // The dimension grows only when the new row falls past its last row, so row 12 turns "A1:Z10"
    // into "A1:Z12".
    const QList<Case> cases{
        {"replace a self-closing cell; the row's attributes go", 2, 2, CellValue::string(QStringLiteral("IMPORT")),
         sheet(row1 + QStringLiteral("<row r=\"2\">") + a2 + imported + d2 + h2 + QStringLiteral("</row>") + row9)},
        {"empty removes the cell", 2, 8, CellValue::empty(),
         sheet(row1 + QStringLiteral("<row r=\"2\">") + a2 + QStringLiteral("<c r=\"B2\" s=\"2\"/>") + d2 +
               QStringLiteral("</row>") + row9)},
        {"a new cell goes in column order", 2, 5, CellValue::number(0.5),
         sheet(row1 + QStringLiteral("<row r=\"2\">") + a2 + QStringLiteral("<c r=\"B2\" s=\"2\"/>") + d2 +
               QStringLiteral("<c r=\"E2\"><v>0.5</v></c>") + h2 + QStringLiteral("</row>") + row9)},
        {"a new row goes in row order", 5, 1, CellValue::number(5),
         sheet(row1 + row2 + QStringLiteral("<row r=\"5\"><c r=\"A5\"><v>5</v></c></row>") + row9)},
        {"a new row after every row; the dimension grows to take it", 12, 3, CellValue::number(1),
         sheet(row1 + row2 + row9 + QStringLiteral("<row r=\"12\"><c r=\"C12\"><v>1</v></c></row>"),
               QStringLiteral("A1:Z12"))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // setCell returns an optional string. Every base here has a </sheetData>, so each case
        // must yield a value.
        const auto out = XlsxSheetXml::setCell(base, c.row, c.col, c.value);
        ASSERT_TRUE(out.has_value());
        EXPECT_EQ(*out, c.expected);
    }
    // With no row 2 to edit and no closing tag to insert before, setCell returns no value instead
    // of throwing as appendRows does.
    EXPECT_FALSE(
        XlsxSheetXml::setCell(QStringLiteral("<worksheet><sheetData/></worksheet>"), 2, 2, CellValue::number(1)))
        << "no </sheetData>: nothing to write";
    // Quoted ">" inside a start tag does not end it early.
    EXPECT_EQ(*XlsxSheetXml::setCell(sheet(QStringLiteral("<row r=\"3\" x=\"a>b\"><c r=\"A3\"><v>1</v></c></row>")), 3,
                                     1, CellValue::number(2)),
              sheet(QStringLiteral("<row r=\"3\"><c r=\"A3\"><v>2</v></c></row>")));
}

} // namespace

// Edits made in one pass give what the same edits give one after the other.
TEST(XlsxSheetXml, CellEditsInOnePassAsOneAfterTheOther)
{
    using Edit = std::tuple<qint64, int, CellValue>;
    // Row 2 has an attribute and two cells, and the self-closed row 7 is written before row 5.
    // Edits must therefore find rows by their r value, not by their position.
    const QString rows = QStringLiteral("<row r=\"2\" ht=\"9\"><c r=\"A2\"><v>1</v></c><c r=\"D2\"><v>4</v></c></row>"
                                        "<row r=\"7\"/><row r=\"5\"><c r=\"B5\"><v>5</v></c></row>");
    const struct {
        const char *what;
        QString xml;
        QList<Edit> edits;
    } cases[] = {
        {"one row edited twice, then a cell emptied",
         sheet(rows),
         {{2, 2, CellValue::string(QStringLiteral("x"))}, {2, 1, CellValue::empty()}, {2, 2, CellValue::number(3)}}},
        {"new rows sharing a place, made out of order; rows written out of order",
         sheet(rows),
         {{6, 1, CellValue::number(6)}, {3, 1, CellValue::number(3)}, {4, 30, CellValue::empty()}, {9, 2, {}}}},
        {"an existing row and new rows before it", sheet(rows), {{7, 1, CellValue::number(7)}, {1, 1, {}}}},
        {"no </sheetData>: only existing rows take edits",
         QStringLiteral("<worksheet><sheetData><row r=\"1\"></row>"),
         {{1, 3, CellValue::number(1)}, {2, 1, CellValue::number(2)}}},
    };
    // The expected text comes from applying each edit with setCell in turn, keeping the previous
    // text whenever setCell returns nothing. setCells must produce the same bytes in one pass from
    // the UTF-8 input and the per-row edit lists.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        XlsxSheetXml::CellEdits edits;
        QString expected = c.xml;
        for (const auto &[row, col, value] : c.edits) {
            // A row's edits keep the order they were given, so when cell {2,2} is set to "x" and
            // later to 3, the later edit must win.
            edits[row].append({col, value});
            if (const auto out = XlsxSheetXml::setCell(expected, row, col, value))
                expected = *out;
        }
        const auto batch = XlsxSheetXml::setCells(c.xml.toUtf8(), edits);
        ASSERT_TRUE(batch.has_value());
        EXPECT_EQ(QString::fromUtf8(*batch), expected);
    }
    // A new row with no </sheetData> to place it before makes setCells return nothing.
    EXPECT_FALSE(XlsxSheetXml::setCells("<worksheet><sheetData/></worksheet>", {{2, {{1, CellValue::number(1)}}}}));
}

// Appended rows and set cells stretch the dimension to cover them; other forms stay.
TEST(XlsxSheetXml, DimensionCoversWhatIsWritten)
{
    // One row with cells in columns 1 and 28. Column 28 is "AB", and appended after rows 1 and 2
    // the row becomes row 3, so a covering dimension must reach AB3.
    const QList<Row> wide{Row{{1, CellValue::number(1)}, {28, CellValue::string(QStringLiteral("z"))}}};
    // A lone "A1" and the smaller "A1:C2" both grow to "A1:AB3". "A1:AZ90" already covers row 3
    // and column AB, so it stays. "B2:C4" does not start at A1 and is left as it is.
    const struct {
        QString dimension;
        QString expected;
    } cases[] = {
        {QStringLiteral("A1"), QStringLiteral("A1:AB3")},
        {QStringLiteral("A1:C2"), QStringLiteral("A1:AB3")},
        {QStringLiteral("A1:AZ90"), QStringLiteral("A1:AZ90")},
        {QStringLiteral("B2:C4"), QStringLiteral("B2:C4")},
    };
    for (const auto &c : cases) {
        const QString out = XlsxSheetXml::appendRows(sheet(numberedRows(1, 2), c.dimension), wide);
        // Only the dimension element is checked, and the failure message shows the first 60
        // characters, which is where that element sits.
        EXPECT_TRUE(out.contains(QStringLiteral("<dimension ref=\"") + c.expected + QStringLiteral("\"/>")))
            << c.dimension.toStdString() << ": " << out.left(60).toStdString();
    }
    // Without a dimension element the output is exactly sheetData holding the one row, numbered 1,
    // and no dimension is added.
    EXPECT_EQ(XlsxSheetXml::appendRows(QStringLiteral("<sheetData></sheetData>"), wide),
              QStringLiteral("<sheetData>") + XlsxSheetXml::rowXml(1, wide.front()) + QStringLiteral("</sheetData>"))
        << "no dimension: none is added";
}
