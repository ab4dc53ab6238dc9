/*
 * Edits worksheet XML as raw UTF-8 bytes: a small scanner finds elements by their start tags, and
 * new text is spliced between byte ranges that are otherwise copied unchanged. nextElement finds
 * an element and its closing tag, attribute and decimal read its start tag, and scanRows lists
 * every row element with its number. XmlWriter builds cell and row markup into a buffer owned by
 * the caller and records the widest non-empty column it wrote, which updateDimension uses to widen
 * the dimension ref. appendRows and replaceRows put new rows before the first </sheetData>, while
 * setCells collects one splice per edited row, sorts them by position and copies the document once
 * around them.
 */
#include "listings/xlsx/XlsxSheetXml.h"

#include "core/text/Text.h"

#include <QStringEncoder>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <vector>

namespace zd {

namespace {

using CodecError = XlsxCodec::CodecError;
using CellValue = XlsxCodec::CellValue;

// Only the first occurrence is used as the place for appended or inserted rows.
constexpr QByteArrayView kSheetDataEnd("</sheetData>");

// Bytes 0x80 and above count as name bytes, so a name that goes on in UTF-8 after the searched
// prefix still rejects the match.
bool isWordByte(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || u >= 0x80;
}

// Only the four XML whitespace bytes.
bool isSpaceByte(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// One element found by its start tag: the tag's attribute text, and where the element ends
// (after its closing tag, or after "/>" when self-closed; -1 when the closing tag is missing).
struct Element {
    // Offset of the start tag's "<".
    qsizetype start = -1;
    qsizetype tagEnd = -1; // just after the start tag's ">"
    // Offset of the closing tag's "<"; stays -1 when self-closed or when no closing tag follows.
    qsizetype contentEnd = -1;
    qsizetype end = -1;
    bool selfClosed = false;
    QByteArrayView attributes;

    QByteArrayView content(QByteArrayView xml) const
    {
        // A self-closed or unterminated element gives an empty view, so a caller editing it starts
        // with no cells.
        return selfClosed || contentEnd < 0 ? QByteArrayView() : xml.sliced(tagEnd, contentEnd - tagEnd);
    }
};

// The next element named `name` whose start tag begins at or after `from`. Quoted attribute
// values may hold ">"; a start tag that never ends ends the search.
std::optional<Element> nextElement(QByteArrayView xml, QByteArrayView name, qsizetype from)
{
    // The prefix has no trailing byte, so the byte after a match must be checked before it counts
    // as this name.
    const QByteArray open = '<' + name.toByteArray();
    const QByteArray close = "</" + name.toByteArray() + '>';
    qsizetype i = from;
    while ((i = xml.indexOf(open, i)) >= 0) {
        const qsizetype after = i + open.size();
        // For example, "<row" found at offset 10 of "<rowBreaks>" gives after = 14, and 'B' is a
        // word byte, so the search resumes at 14.
        if (after < xml.size() && isWordByte(xml[after])) {
            i = after; // a longer name such as <rowBreaks>
            continue;
        }
        // Tracks the open quote so that a ">" inside a value such as a="x>y" does not end the tag.
        char quote = 0;
        qsizetype j = after;
        for (; j < xml.size(); ++j) {
            const char c = xml[j];
            if (quote) {
                if (c == quote)
                    quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                break;
            }
        }
        // The start tag runs to the end of the input without ">", so no later match is tried.
        if (j >= xml.size())
            return std::nullopt;
        Element e;
        e.start = i;
        e.tagEnd = j + 1;
        // The byte before ">" decides self-closing; for "<c/>" after = 2 and j = 3, so xml[2] ==
        // '/' gives true, while "<c>" has j == after and gives false.
        e.selfClosed = j > after && xml[j - 1] == '/';
        // The "/" of a self-closed tag is left out of the attribute text.
        e.attributes = xml.sliced(after, (e.selfClosed ? j - 1 : j) - after);
        if (e.selfClosed) {
            e.end = e.tagEnd;
        } else {
            // Pairs the element with the first closing tag of the same name after its start tag.
            const qsizetype k = xml.indexOf(close, e.tagEnd);
            e.contentEnd = k;
            e.end = k < 0 ? -1 : k + close.size();
        }
        return e;
    }
    return std::nullopt;
}

// The value of attribute `name` in a start tag's attribute text.
std::optional<QByteArrayView> attribute(QByteArrayView attributes, QByteArrayView name)
{
    // Walks name="value" pairs in order; with ` r="3" spans="1:2"` and name "spans", the pair r is
    // read and passed over, then "1:2" is returned. Names compare byte for byte, so "x:r" does not
    // match "r".
    qsizetype i = 0;
    const qsizetype n = attributes.size();
    auto skipSpace = [&] {
        while (i < n && isSpaceByte(attributes[i]))
            ++i;
    };
    while (i < n) {
        skipSpace();
        const qsizetype nameStart = i;
        while (i < n && !isSpaceByte(attributes[i]) && attributes[i] != '=')
            ++i;
        const QByteArrayView attrName = attributes.sliced(nameStart, i - nameStart);
        skipSpace();
        if (i >= n || attributes[i] != '=')
            return std::nullopt; // not attribute syntax: stop rather than guess
        ++i;
        skipSpace();
        // Only single- or double-quoted values are accepted; an unquoted value ends the search.
        if (i >= n || (attributes[i] != '"' && attributes[i] != '\''))
            return std::nullopt;
        const char quote = attributes[i++];
        const qsizetype valueStart = i;
        while (i < n && attributes[i] != quote)
            ++i;
        if (i >= n)
            return std::nullopt;
        if (attrName == name)
            return attributes.sliced(valueStart, i - valueStart);
        ++i;
    }
    return std::nullopt;
}

// A decimal number of ASCII digits only that fits in 64 bits.
std::optional<qint64> decimal(QByteArrayView digits)
{
    // An empty string is not a number, so a reference like "A" with no row digits is rejected.
    if (digits.isEmpty())
        return std::nullopt;
    qint64 value = 0;
    for (const char c : digits) {
        // No sign is accepted, and a value past the qint64 maximum, such as "9223372036854775808",
        // gives nothing instead of wrapping.
        if (c < '0' || c > '9' || __builtin_mul_overflow(value, 10, &value) ||
            __builtin_add_overflow(value, c - '0', &value))
            return std::nullopt;
    }
    return value;
}

// A row element together with its parsed number.
struct RowElement {
    Element element;
    std::optional<qint64> number; // the r attribute when it is a decimal number that fits
};

QList<RowElement> scanRows(QByteArrayView xml)
{
    QList<RowElement> rows;
    qsizetype from = 0;
    while (auto e = nextElement(xml, "row", from)) {
        const auto r = attribute(e->attributes, "r");
        rows.append({*e, r ? decimal(*r) : std::nullopt});
        // An unterminated row moves the search past its start tag only, so it is still listed,
        // with end -1, and later rows are still found.
        from = e->end >= 0 ? e->end : e->tagEnd;
    }
    return rows;
}

// Column letters: 1 -> A, 27 -> AA (below 1 gives A).
QByteArray letters(qint64 column)
{
    return XlsxCodec::columnLetters(column).toLatin1();
}

int columnOf(QByteArrayView reference)
{
    // The reference bytes are widened from Latin-1 to a QString for XlsxCodec::parseColLetters.
    return XlsxCodec::parseColLetters(QString::fromLatin1(reference));
}

// Writes cells and rows as UTF-8, keeping the widest column written.
class XmlWriter {
public:
    // The writer appends to `out` through a reference, so the buffer must outlive it.
    explicit XmlWriter(QByteArray &out) : out_(out) {}

    // Strings go inline with xml:space="preserve" so that leading and trailing spaces survive;
    // numbers go through formatNumber; an Empty value writes nothing, which editedContent turns
    // into removing the cell.
    void cell(QByteArrayView reference, const CellValue &value)
    {
        switch (value.kind()) {
        case CellValue::Kind::String:
            out_ += "<c r=\"";
            out_ += reference;
            out_ += "\" t=\"inlineStr\"><is><t xml:space=\"preserve\">";
            escaped(value.text());
            out_ += "</t></is></c>";
            break;
        case CellValue::Kind::Number:
            out_ += "<c r=\"";
            out_ += reference;
            out_ += "\"><v>";
            out_ += XlsxSheetXml::formatNumber(value.numberValue()).toLatin1();
            out_ += "</v></c>";
            break;
        case CellValue::Kind::Empty:
            break;
        }
    }

    // Each reference is the column letters plus the row digits, e.g. column 3 in row 12 gives
    // "C12". Only non-empty cells widen widestColumn_, and a column below 1 counts as 1.
    void row(qint64 number, const XlsxCodec::Row &row)
    {
        // The row number's digits are built once and reused for every cell reference.
        const QByteArray digits = QByteArray::number(number);
        out_ += "<row r=\"";
        out_ += digits;
        out_ += "\">";
        QByteArray reference;
        for (auto it = row.cbegin(); it != row.cend(); ++it) {
            reference = columnLetters(it.key());
            reference += digits;
            cell(reference, it.value());
            if (it.value().kind() != CellValue::Kind::Empty)
                widestColumn_ = std::max(widestColumn_, std::max(it.key(), 1));
        }
        out_ += "</row>";
    }

    // Rows are numbered consecutively: firstNumber 5 with three rows writes rows 5, 6 and 7.
    void rows(qint64 firstNumber, const QList<XlsxCodec::Row> &rows)
    {
        qint64 number = firstNumber;
        for (const auto &row : rows)
            this->row(number++, row);
    }

    int widestColumn() const { return widestColumn_; }

private:
    // Letters are cached by column index, with columns below 1 mapped to 1. The returned reference
    // points into letters_ and is valid only until a later call resizes it, so row() copies it
    // straight away.
    const QByteArray &columnLetters(int column)
    {
        const int index = std::max(column, 1);
        if (std::size_t(index) >= letters_.size())
            letters_.resize(std::size_t(index) + 1);
        QByteArray &cached = letters_[std::size_t(index)];
        if (cached.isEmpty())
            cached = letters(index);
        return cached;
    }

    // escapeContent, encoded straight into the output.
    void escaped(QStringView text)
    {
        const char16_t *p = text.utf16();
        const qsizetype n = text.size();
        qsizetype i = 0;
        while (i < n) {
            const char16_t c = p[i];
            // Non-ASCII units go to the encoder as one run, so both halves of a surrogate pair are
            // encoded together as one code point.
            if (c >= 0x80) {
                qsizetype j = i;
                while (j < n && p[j] >= 0x80)
                    ++j;
                const QStringView run = text.sliced(i, j - i);
                const qsizetype at = out_.size();
                // requiredSpace gives an upper bound; the buffer is grown by it and then truncated
                // to the bytes actually written.
                out_.resize(at + encoder_.requiredSpace(run.size()));
                char *end = encoder_.appendToBuffer(out_.data() + at, run);
                out_.truncate(end - out_.constData());
                i = j;
                continue;
            }
            switch (c) {
            case u'"':
                out_ += "&quot;";
                break;
            case u'&':
                out_ += "&amp;";
                break;
            case u'\'':
                out_ += "&apos;";
                break;
            case u'<':
                out_ += "&lt;";
                break;
            case u'>':
                out_ += "&gt;";
                break;
            default:
                if (c >= 32 || c == u'\t' || c == u'\n' || c == u'\r')
                    out_ += char(c); // other control characters are not allowed in XML 1.0
            }
            ++i;
        }
    }

    QByteArray &out_;
    // Stateless, so each run is encoded on its own with no state carried between appendToBuffer
    // calls.
    QStringEncoder encoder_{QStringEncoder::Utf8, QStringEncoder::Flag::Stateless};
    // Indexed by column number; slot 0 is never filled.
    std::vector<QByteArray> letters_;
    int widestColumn_ = 0;
};

// The dimension moved to cover `lastRow` and `lastColumn` (growing only), or with `lastRow`
// as its last row (replacing). A dimension whose reference does not start in row 1 stays.
void updateDimension(QByteArray &xml, qint64 lastRow, int lastColumn, bool replacing)
{
    // The first dimension element anywhere in the part is used; with none, nothing changes.
    const auto dimension = nextElement(xml, "dimension", 0);
    if (!dimension)
        return;
    const auto ref = attribute(dimension->attributes, "ref");
    if (!ref)
        return;
    // A ref without a colon, such as "A1", serves as both its first and its last cell.
    const qsizetype colon = ref->indexOf(':');
    const QByteArrayView first = colon < 0 ? *ref : ref->first(colon);
    const QByteArrayView last = colon < 0 ? *ref : ref->sliced(colon + 1);
    // Splits a cell into leading uppercase letters and a decimal row: "D10" gives ("D", 10), and
    // "d10" gives no letters and is left alone.
    auto split = [](QByteArrayView cell) {
        qsizetype k = 0;
        while (k < cell.size() && cell[k] >= 'A' && cell[k] <= 'Z')
            ++k;
        return std::pair{cell.first(k), decimal(cell.sliced(k))};
    };
    const auto [firstLetters, firstRow] = split(first);
    const auto [lastLetters, oldLastRow] = split(last);
    if (firstLetters.isEmpty() || firstRow != 1 || lastLetters.isEmpty() || !oldLastRow)
        return;
    // Growing with ref "A1:C5", lastRow 8 and lastColumn 2 gives row 8 and column max(3, 2) = 3,
    // so "A1:C8"; replacing with lastRow 3 gives "A1:C3". The column is never narrowed in either
    // mode.
    const qint64 row = replacing ? lastRow : std::max(*oldLastRow, lastRow);
    const int column = std::max(columnOf(lastLetters), lastColumn);
    const QByteArray updated = firstLetters.toByteArray() + "1:" + letters(column) + QByteArray::number(row);
    // An unchanged ref leaves the bytes untouched.
    if (updated == *ref)
        return;
    // ref views into xml, so its offset is taken before replace changes the buffer.
    const qsizetype at = ref->data() - xml.constData();
    xml.replace(at, ref->size(), updated);
}

// A row's content with one cell replaced, inserted in column order, or (empty value) removed.
QByteArray editedContent(QByteArrayView content, const QByteArray &reference, int col, const QByteArray &cell)
{
    // The cell with this reference, else the place that keeps the cells in column order.
    qsizetype replaceStart = -1, replaceEnd = -1, insertAt = -1;
    qsizetype from = 0;
    // Cells are read in document order; the first unterminated cell ends the search.
    while (auto c = nextElement(content, "c", from)) {
        if (c->end < 0)
            break;
        const auto ref = attribute(c->attributes, "r");
        // References compare as exact bytes.
        if (ref && *ref == reference) {
            replaceStart = c->start;
            replaceEnd = c->end;
            break;
        }
        // The first cell with a higher column marks the insertion point: with A3 and C3 present,
        // setting B3 inserts before C3; with no higher column the cell is appended.
        if (insertAt < 0 && ref && columnOf(*ref) > col)
            insertAt = c->start;
        from = c->end;
    }
    QByteArray out = content.toByteArray();
    // When `cell` is empty, the replacement removes the old cell.
    if (replaceStart >= 0)
        out.replace(replaceStart, replaceEnd - replaceStart, cell);
    else
        out.insert(insertAt >= 0 ? insertAt : out.size(), cell);
    return out;
}

// The row element of `number` after `edits`, starting from `content`.
QByteArray editedRow(qint64 number, QByteArrayView content, const QList<std::pair<int, CellValue>> &edits,
                     int &widestColumn)
{
    const QByteArray digits = QByteArray::number(number);
    QByteArray current = content.toByteArray();
    // Edits are applied in the order given, so a later edit to the same column replaces the
    // earlier one.
    for (const auto &[col, value] : edits) {
        const QByteArray reference = letters(col) + digits;
        QByteArray cell;
        XmlWriter(cell).cell(reference, value);
        current = editedContent(current, reference, col, cell);
        if (value.kind() != CellValue::Kind::Empty)
            widestColumn = std::max(widestColumn, std::max(col, 1));
    }
    // The row is always written with start and end tags, so a self-closed row becomes a full
    // element.
    return "<row r=\"" + digits + "\">" + current + "</row>";
}

} // namespace

QString XlsxSheetXml::escapeContent(QStringView text)
{
    QString out;
    // Reserving the input length is a lower bound, since each entity lengthens the text.
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'"':
            out += QStringLiteral("&quot;");
            break;
        case u'&':
            out += QStringLiteral("&amp;");
            break;
        case u'\'':
            out += QStringLiteral("&apos;");
            break;
        case u'<':
            out += QStringLiteral("&lt;");
            break;
        case u'>':
            out += QStringLiteral("&gt;");
            break;
        case u'\t':
        case u'\n':
        case u'\r':
            out += c;
            break;
        default:
            if (c.unicode() >= 32)
                out += c; // other control characters are not allowed in XML 1.0
        }
    }
    return out;
}

QString XlsxSheetXml::formatNumber(double value)
{
    // NaN fails the equality and infinities fail the magnitude test, so both go to formatDouble;
    // 3.0 gives "3", and 2.5 goes to formatDouble.
    if (value == std::round(value) && std::fabs(value) < 1e15)
        return QString::number(static_cast<qint64>(value)); // -0.0 becomes "0"
    return text::formatDouble(value);
}

QString XlsxSheetXml::cellXml(const QString &reference, const CellValue &value)
{
    QByteArray out;
    // The reference is encoded to UTF-8 and the produced bytes are decoded back into a QString.
    XmlWriter(out).cell(reference.toUtf8(), value);
    return QString::fromUtf8(out);
}

QString XlsxSheetXml::rowXml(qint64 rowNumber, const Row &row)
{
    QByteArray out;
    XmlWriter(out).row(rowNumber, row);
    return QString::fromUtf8(out);
}

qint64 XlsxSheetXml::highestRowNumber(QStringView xml)
{
    return highestRowNumber(xml.toUtf8());
}

qint64 XlsxSheetXml::highestRowNumber(QByteArrayView xml)
{
    qint64 highest = 0;
    // Rows without an r attribute, or whose r is not plain decimal, add nothing; unterminated rows
    // still count.
    for (const auto &row : scanRows(xml)) {
        if (row.number && *row.number > highest)
            highest = *row.number;
    }
    return highest;
}

QString XlsxSheetXml::appendRows(const QString &xml, const QList<Row> &rows)
{
    return QString::fromUtf8(appendRows(QByteArrayView(xml.toUtf8()), rows));
}

QByteArray XlsxSheetXml::appendRows(QByteArrayView xml, const QList<Row> &rows)
{
    // For example, highest 7 with three rows gives rows 8, 9 and 10 and a dimension last row of 7
    // + 3 = 10.
    const qint64 highest = highestRowNumber(xml);
    const qsizetype at = xml.indexOf(kSheetDataEnd);
    if (at < 0)
        throw CodecError::parseError(QStringLiteral("worksheet has no </sheetData>"));
    QByteArray out;
    // The reserve allows an estimated 64 bytes for each new row.
    out.reserve(xml.size() + qsizetype(rows.size()) * 64);
    out += xml.first(at);
    XmlWriter writer(out);
    writer.rows(highest + 1, rows);
    out += xml.sliced(at);
    // With no rows, the output equals the input byte for byte.
    if (!rows.isEmpty())
        updateDimension(out, highest + rows.size(), writer.widestColumn(), false);
    return out;
}

QString XlsxSheetXml::replaceRows(const QString &xml, qint64 startRow, const QList<Row> &rows)
{
    return QString::fromUtf8(replaceRows(QByteArrayView(xml.toUtf8()), startRow, rows));
}

QByteArray XlsxSheetXml::replaceRows(QByteArrayView xml, qint64 startRow, const QList<Row> &rows)
{
    // One pass that keeps everything between the rows being dropped.
    QByteArray kept;
    kept.reserve(xml.size());
    qsizetype cursor = 0;
    // Drops only terminated rows numbered startRow or above; rows without a usable number, lower
    // rows and unterminated rows stay.
    for (const auto &row : scanRows(xml)) {
        if (!row.number || *row.number < startRow || row.element.end < 0)
            continue;
        // scanRows yields rows in document order, so cursor only moves forward and the bytes
        // between dropped rows are kept.
        kept += xml.sliced(cursor, row.element.start - cursor);
        cursor = row.element.end;
    }
    kept += xml.sliced(cursor);

    // Searched in kept, because dropping rows shifted the offsets of the original.
    const qsizetype at = kept.indexOf(kSheetDataEnd);
    if (at < 0)
        throw CodecError::parseError(QStringLiteral("worksheet has no </sheetData>"));
    QByteArray out;
    out.reserve(kept.size() + qsizetype(rows.size()) * 64);
    out += QByteArrayView(kept).first(at);
    XmlWriter writer(out);
    writer.rows(startRow, rows);
    out += QByteArrayView(kept).sliced(at);
    if (!rows.isEmpty())
        updateDimension(out, startRow + rows.size() - 1, writer.widestColumn(), true);
    return out;
}

std::optional<QString> XlsxSheetXml::setCell(const QString &xml, qint64 row, int col, const CellValue &value)
{
    // The single edit is wrapped as a one-row, one-cell CellEdits.
    const auto out = setCells(QByteArrayView(xml.toUtf8()), {{row, {{col, value}}}});
    if (!out)
        return std::nullopt;
    return QString::fromUtf8(*out);
}

std::optional<QByteArray> XlsxSheetXml::setCells(QByteArrayView xml, const CellEdits &edits)
{
    // Every splice offset below refers to this original byte layout, which is copied only once at
    // the end.
    const QList<RowElement> rows = scanRows(xml);
    const qsizetype sheetDataEnd = xml.indexOf(kSheetDataEnd);

    // Each edited row: the first element of its number is rewritten in place; a missing row
    // goes before the first row (inside the sheet data) numbered above it, else before
    // </sheetData>, new rows sharing a place in ascending order.
    struct Splice {
        qsizetype start;
        qsizetype end; // == start for an insertion
        qint64 number;
        QByteArray text;
    };
    std::vector<Splice> splices;
    int widestColumn = 0;
    qint64 lastRow = 0;
    for (const auto &[number, rowEdits] : edits) {
        // The first terminated row with this number is rewritten; an unterminated row with the
        // number is passed over, and a new row is inserted instead.
        const auto existing = std::find_if(rows.begin(), rows.end(), [number = number](const RowElement &r) {
            return r.number == number && r.element.end >= 0;
        });
        if (existing != rows.end()) {
            splices.push_back({existing->element.start, existing->element.end, number,
                               editedRow(number, existing->element.content(xml), rowEdits, widestColumn)});
        } else {
            if (sheetDataEnd < 0)
                continue;
            qsizetype at = sheetDataEnd;
            for (const auto &r : rows) {
                // For example, with rows 2 and 5 present, editing row 3 inserts before row 5, and
                // editing row 9 inserts before </sheetData>.
                if (r.element.start < sheetDataEnd && r.number && *r.number > number) {
                    at = r.element.start;
                    break;
                }
            }
            splices.push_back({at, at, number, editedRow(number, QByteArrayView(), rowEdits, widestColumn)});
        }
        // Rewritten rows count as well as new ones, so the dimension reaches the highest edited
        // row.
        lastRow = std::max(lastRow, number);
    }
    if (splices.empty())
        return std::nullopt;
    // At one place, the inserted rows (ascending) come before the row rewritten there.
    const auto order = [](const Splice &s) { return std::tuple(s.start, s.end != s.start, s.number); };
    std::sort(splices.begin(), splices.end(), [&](const Splice &a, const Splice &b) { return order(a) < order(b); });

    QByteArray out;
    out.reserve(xml.size() + 256);
    qsizetype cursor = 0;
    // Each splice copies the gap since the previous one and then its text; an insertion leaves
    // cursor where it is.
    for (const Splice &s : splices) {
        out += xml.sliced(cursor, s.start - cursor);
        out += s.text;
        cursor = s.end;
    }
    out += xml.sliced(cursor);
    // Dimension growth uses the highest edited row and the widest non-empty column written.
    updateDimension(out, lastRow, widestColumn, false);
    return out;
}

} // namespace zd
