#include "listings/xlsx/XlsxSheetXml.h"

#include "core/text/Text.h"

#include <QRegularExpression>

#include <cmath>

namespace zd {

namespace {

using CodecError = XlsxCodec::CodecError;

const QString kSheetDataEnd = QStringLiteral("</sheetData>");

bool isWordChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

// One element found by its start tag: the tag's attribute text, and where the element ends
// (after its closing tag, or after "/>" when self-closed; -1 when the closing tag is missing).
struct Element {
    qsizetype start = -1;
    qsizetype tagEnd = -1; // just after the start tag's ">"
    qsizetype contentEnd = -1;
    qsizetype end = -1;
    bool selfClosed = false;
    QStringView attributes;

    QStringView content(QStringView xml) const
    {
        return selfClosed || contentEnd < 0 ? QStringView() : xml.sliced(tagEnd, contentEnd - tagEnd);
    }
};

// The next element named `name` whose start tag begins at or after `from`. Quoted attribute
// values may hold ">"; a start tag that never ends ends the search.
std::optional<Element> nextElement(QStringView xml, QStringView name, qsizetype from)
{
    const QString open = QLatin1Char('<') + name.toString();
    const QString close = QStringLiteral("</") + name.toString() + QLatin1Char('>');
    qsizetype i = from;
    while ((i = xml.indexOf(open, i)) >= 0) {
        const qsizetype after = i + open.size();
        if (after < xml.size() && isWordChar(xml[after])) {
            i = after; // a longer name such as <rowBreaks>
            continue;
        }
        QChar quote;
        qsizetype j = after;
        for (; j < xml.size(); ++j) {
            const QChar c = xml[j];
            if (!quote.isNull()) {
                if (c == quote)
                    quote = QChar();
            } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
                quote = c;
            } else if (c == QLatin1Char('>')) {
                break;
            }
        }
        if (j >= xml.size())
            return std::nullopt;
        Element e;
        e.start = i;
        e.tagEnd = j + 1;
        e.selfClosed = j > after && xml[j - 1] == QLatin1Char('/');
        e.attributes = xml.sliced(after, (e.selfClosed ? j - 1 : j) - after);
        if (e.selfClosed) {
            e.end = e.tagEnd;
        } else {
            const qsizetype k = xml.indexOf(close, e.tagEnd);
            e.contentEnd = k;
            e.end = k < 0 ? -1 : k + close.size();
        }
        return e;
    }
    return std::nullopt;
}

// The value of attribute `name` in a start tag's attribute text.
std::optional<QStringView> attribute(QStringView attributes, QStringView name)
{
    qsizetype i = 0;
    const qsizetype n = attributes.size();
    auto skipSpace = [&] {
        while (i < n && attributes[i].isSpace())
            ++i;
    };
    while (i < n) {
        skipSpace();
        const qsizetype nameStart = i;
        while (i < n && !attributes[i].isSpace() && attributes[i] != QLatin1Char('='))
            ++i;
        const QStringView attrName = attributes.sliced(nameStart, i - nameStart);
        skipSpace();
        if (i >= n || attributes[i] != QLatin1Char('='))
            return std::nullopt; // not attribute syntax: stop rather than guess
        ++i;
        skipSpace();
        if (i >= n || (attributes[i] != QLatin1Char('"') && attributes[i] != QLatin1Char('\'')))
            return std::nullopt;
        const QChar quote = attributes[i++];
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

struct RowElement {
    Element element;
    std::optional<qint64> number; // the r attribute when it is a decimal number that fits
};

std::optional<qint64> rowNumberOf(const Element &e)
{
    const auto r = attribute(e.attributes, u"r");
    if (!r || r->isEmpty())
        return std::nullopt;
    for (const QChar c : *r) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    }
    return text::parseStrictInt(*r);
}

QList<RowElement> scanRows(QStringView xml)
{
    QList<RowElement> rows;
    qsizetype from = 0;
    while (auto e = nextElement(xml, u"row", from)) {
        rows.append({*e, rowNumberOf(*e)});
        from = e->end >= 0 ? e->end : e->tagEnd;
    }
    return rows;
}

QString rowsXml(qint64 firstNumber, const QList<XlsxSheetXml::Row> &rows)
{
    QString out;
    qint64 number = firstNumber;
    for (const auto &row : rows)
        out += XlsxSheetXml::rowXml(number++, row);
    return out;
}

} // namespace

QString XlsxSheetXml::escapeContent(QStringView text)
{
    QString out;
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
    if (value == std::round(value) && std::fabs(value) < 1e15)
        return QString::number(static_cast<qint64>(value)); // -0.0 becomes "0"
    return text::formatDouble(value);
}

QString XlsxSheetXml::cellXml(const QString &reference, const CellValue &value)
{
    switch (value.kind()) {
    case CellValue::Kind::String:
        return QStringLiteral("<c r=\"") + reference +
               QStringLiteral("\" t=\"inlineStr\"><is><t xml:space=\"preserve\">") + escapeContent(value.text()) +
               QStringLiteral("</t></is></c>");
    case CellValue::Kind::Number:
        return QStringLiteral("<c r=\"") + reference + QStringLiteral("\"><v>") + formatNumber(value.numberValue()) +
               QStringLiteral("</v></c>");
    case CellValue::Kind::Empty:
        break;
    }
    return QString();
}

QString XlsxSheetXml::rowXml(qint64 rowNumber, const Row &row)
{
    const QString number = QString::number(rowNumber);
    QString out = QStringLiteral("<row r=\"") + number + QStringLiteral("\">");
    for (auto it = row.cbegin(); it != row.cend(); ++it)
        out += cellXml(XlsxCodec::columnLetters(it.key()) + number, it.value());
    return out + QStringLiteral("</row>");
}

qint64 XlsxSheetXml::highestRowNumber(QStringView xml)
{
    qint64 highest = 0;
    for (const auto &row : scanRows(xml)) {
        if (row.number && *row.number > highest)
            highest = *row.number;
    }
    return highest;
}

QString XlsxSheetXml::appendRows(const QString &xml, const QList<Row> &rows)
{
    const qint64 highest = highestRowNumber(xml);
    const qsizetype at = xml.indexOf(kSheetDataEnd);
    if (at < 0)
        throw CodecError::parseError(QStringLiteral("worksheet has no </sheetData>"));
    QString out = xml;
    out.insert(at, rowsXml(highest + 1, rows));
    return out;
}

QString XlsxSheetXml::replaceRows(const QString &xml, qint64 startRow, const QList<Row> &rows)
{
    // One pass that keeps everything between the rows being dropped.
    QString out;
    out.reserve(xml.size());
    qsizetype cursor = 0;
    for (const auto &row : scanRows(xml)) {
        if (!row.number || *row.number < startRow || row.element.end < 0)
            continue;
        out += QStringView(xml).sliced(cursor, row.element.start - cursor);
        cursor = row.element.end;
    }
    out += QStringView(xml).sliced(cursor);

    const qsizetype at = out.indexOf(kSheetDataEnd);
    if (at < 0)
        throw CodecError::parseError(QStringLiteral("worksheet has no </sheetData>"));
    out.insert(at, rowsXml(startRow, rows));

    if (!rows.isEmpty()) {
        static const QRegularExpression dimension(QStringLiteral("<dimension\\s+ref=\"([A-Z]+)1:([A-Z]+)\\d+\""));
        const auto m = dimension.match(out);
        if (m.hasMatch()) {
            const qint64 lastRow = startRow + rows.size() - 1;
            out.replace(m.capturedStart(), m.capturedLength(),
                        QStringLiteral("<dimension ref=\"") + m.captured(1) + QStringLiteral("1:") + m.captured(2) +
                            QString::number(lastRow) + QLatin1Char('"'));
        }
    }
    return out;
}

std::optional<QString> XlsxSheetXml::setCell(const QString &xml, qint64 row, int col, const CellValue &value)
{
    const QString rowText = QString::number(row);
    const QString reference = XlsxCodec::columnLetters(col) + rowText;
    const QString cell = cellXml(reference, value);
    const QList<RowElement> rows = scanRows(xml);

    for (const auto &r : rows) {
        if (r.number != row || r.element.end < 0)
            continue;
        QString content = r.element.content(xml).toString();
        // The cell with this reference, else the place that keeps the cells in column order.
        qsizetype replaceStart = -1, replaceEnd = -1, insertAt = -1;
        qsizetype from = 0;
        while (auto c = nextElement(content, u"c", from)) {
            if (c->end < 0)
                break;
            const auto ref = attribute(c->attributes, u"r");
            if (ref && *ref == reference) {
                replaceStart = c->start;
                replaceEnd = c->end;
                break;
            }
            if (insertAt < 0 && ref && XlsxCodec::parseColLetters(*ref) > col)
                insertAt = c->start;
            from = c->end;
        }
        if (replaceStart >= 0)
            content.replace(replaceStart, replaceEnd - replaceStart, cell);
        else
            content.insert(insertAt >= 0 ? insertAt : content.size(), cell);
        QString out = xml;
        out.replace(r.element.start, r.element.end - r.element.start,
                    QStringLiteral("<row r=\"") + rowText + QStringLiteral("\">") + content + QStringLiteral("</row>"));
        return out;
    }

    // A new row goes before the first row numbered above it, keeping the rows in order.
    const qsizetype sheetDataEnd = xml.indexOf(kSheetDataEnd);
    if (sheetDataEnd < 0)
        return std::nullopt;
    qsizetype at = sheetDataEnd;
    for (const auto &r : rows) {
        if (r.element.start < sheetDataEnd && r.number && *r.number > row) {
            at = r.element.start;
            break;
        }
    }
    QString out = xml;
    out.insert(at, QStringLiteral("<row r=\"") + rowText + QStringLiteral("\">") + cell + QStringLiteral("</row>"));
    return out;
}

} // namespace zd
