/*
 * Opens a workbook unpacked into a working folder: the constructor maps sheet names to part files
 * through workbook.xml and its relationships, and loads the shared strings. readRow parses a sheet
 * lazily through a cached SheetRows that keeps its reader position between calls. Appends and
 * replacements are queued per sheet and written by flush, replacements first, each through
 * XlsxSheetXml text surgery and an atomic file write; setCell writes at once. setCell and flush
 * both drop cached rows, because the sheet bytes change.
 */
#include "listings/xlsx/XlsxWorkbook.h"

#include "core/files/AtomicFile.h"
#include "core/text/Text.h"
#include "listings/xlsx/XlsxSheetXml.h"

#include <QDir>
#include <QFileInfo>
#include <QXmlStreamReader>

namespace zd {

namespace {

using CodecError = XlsxCodec::CodecError;

// A parser that has met a malformed part throws parseError with `what` and its description.
void throwIfMalformed(const QXmlStreamReader &reader, const QString &what)
{
    if (reader.hasError()) {
        const QString description = reader.errorString();
        // "?" stands in for the description when the parser gives none.
        throw CodecError::parseError(what + (description.isEmpty() ? QStringLiteral("?") : description));
    }
}

// Runs `onToken` over every token of the part; a malformed part throws parseError with
// `what` and the parser's description. Names are compared as written, prefixes included.
template <typename OnToken> void parseXml(const QByteArray &bytes, const QString &what, OnToken onToken)
{
    QXmlStreamReader reader(bytes);
    // Namespace processing is off, so prefixed names such as "r:id" are matched literally.
    reader.setNamespaceProcessing(false);
    while (!reader.atEnd()) {
        reader.readNext();
        onToken(reader);
    }
    // The error is checked after the loop, since the reader reports atEnd once it has met an
    // error.
    throwIfMalformed(reader, what);
}

const QString kWorksheet = QStringLiteral("worksheet: ");

// The file of a relationship target: relative targets are relative to the workbook part's
// folder "xl/", absolute ones to the package root. A target that leaves the working folder
// gives nothing.
std::optional<QString> resolveTarget(const QString &workDir, const QString &target)
{
    const QString root = QDir::cleanPath(workDir);
    // With workDir "/w", "worksheets/sheet1.xml" gives "/w/xl/worksheets/sheet1.xml", and
    // "/xl/worksheets/sheet2.xml" gives "/w/xl/worksheets/sheet2.xml".
    const QString joined = target.startsWith(QLatin1Char('/')) ? root + target : root + QStringLiteral("/xl/") + target;
    const QString path = QDir::cleanPath(joined);
    // The added "/" keeps a sibling such as "/w2" from passing for root "/w"; "../../x" cleans to
    // "/x" and is rejected.
    if (!path.startsWith(root + QLatin1Char('/')))
        return std::nullopt;
    return path;
}

QString readSheetText(const QString &path)
{
    QByteArray bytes;
    try {
        bytes = readWholeFile(path);
    } catch (const Error &) {
        throw CodecError::parseError(QStringLiteral("could not read sheet XML at ") + path);
    }
    // Bytes that are not valid UTF-8 are reported like a failed read.
    std::optional<QString> text = text::decodeUtf8(bytes);
    if (!text)
        throw CodecError::parseError(QStringLiteral("could not read sheet XML at ") + path);
    return *text;
}

void writeSheetText(const QString &path, const QString &text)
{
    // New files get permissions 0644.
    writeFileAtomically(path, text.toUtf8(), 0644);
}

} // namespace

XlsxCodec::Workbook::Workbook(const QString &workDir) : workDir_(workDir)
{
    struct SheetRef {
        QString name;
        QString rid;
    };
    QList<SheetRef> sheets;
    // workbook.xml and its relationships are required; only sharedStrings.xml is optional.
    parseXml(readWholeFile(workDir + QStringLiteral("/xl/workbook.xml")), QStringLiteral("workbook.xml: "),
             [&](QXmlStreamReader &r) {
                 if (!r.isStartElement() || r.qualifiedName() != QLatin1String("sheet"))
                     return;
                 const auto attributes = r.attributes();
                 if (!attributes.hasAttribute(QStringLiteral("name")))
                     return;
                 // The prefixed "r:id" is preferred, with a bare "id" as the fallback; a sheet
                 // lacking either, or lacking a name, is not listed.
                 QString rid = attributes.value(QStringLiteral("r:id")).toString();
                 if (rid.isEmpty())
                     rid = attributes.value(QStringLiteral("id")).toString();
                 if (!rid.isEmpty())
                     sheets.append({attributes.value(QStringLiteral("name")).toString(), rid});
             });

    QMap<QString, QString> relations;
    parseXml(readWholeFile(workDir + QStringLiteral("/xl/_rels/workbook.xml.rels")),
             QStringLiteral("workbook.xml.rels: "), [&](QXmlStreamReader &r) {
                 if (!r.isStartElement() || r.qualifiedName() != QLatin1String("Relationship"))
                     return;
                 const auto attributes = r.attributes();
                 if (attributes.hasAttribute(QStringLiteral("Id")) && attributes.hasAttribute(QStringLiteral("Target")))
                     relations.insert(attributes.value(QStringLiteral("Id")).toString(),
                                      attributes.value(QStringLiteral("Target")).toString());
             });

    for (const SheetRef &sheet : sheets) {
        // Every listed sheet keeps its name in workbook order, even when its target is missing or
        // resolves outside the folder and so gets no path.
        sheetNames_.append(sheet.name);
        const auto target = relations.constFind(sheet.rid);
        if (target == relations.constEnd())
            continue;
        if (const auto path = resolveTarget(workDir, *target))
            sheetPaths_.insert(sheet.name, *path);
    }

    const QString sharedStringsPath = workDir + QStringLiteral("/xl/sharedStrings.xml");
    if (QFileInfo::exists(sharedStringsPath)) {
        bool inT = false;
        QString current;
        parseXml(readWholeFile(sharedStringsPath), QStringLiteral("sharedStrings.xml: "), [&](QXmlStreamReader &r) {
            if (r.isStartElement()) {
                // Each si starts a new string, and the text of every t inside it is concatenated,
                // so rich-text runs join into one string.
                if (r.qualifiedName() == QLatin1String("si"))
                    current.clear();
                else if (r.qualifiedName() == QLatin1String("t"))
                    inT = true;
            } else if (r.isEndElement()) {
                if (r.qualifiedName() == QLatin1String("t"))
                    inT = false;
                else if (r.qualifiedName() == QLatin1String("si"))
                    sharedStrings_.append(current);
            } else if (r.isCharacters() && inT) {
                current += r.text();
            }
        });
    }
}

// The rows of one sheet part read so far. Rows stand in ascending order in a sheet part, so the
// part is parsed only until a row above the one asked for begins; the next read goes on from
// there. A row without a number continues the one before it.
struct XlsxCodec::Workbook::SheetRows {
    explicit SheetRows(const QByteArray &bytes) : reader(bytes) { reader.setNamespaceProcessing(false); }

    // Parses on until a row numbered above `rowNumber` begins or the part ends.
    void readPast(qint64 rowNumber, const QStringList &sharedStrings);

    QXmlStreamReader reader;
    QHash<qint64, RowText> rows; // rows with text, by number
    // Stays 0 until a row with a parsable r is met.
    qint64 currentRow = 0;
    int currentCol = 0;
    QString currentType;
    QString currentText;
    bool inV = false;
    bool inT = false;
};

void XlsxCodec::Workbook::SheetRows::readPast(qint64 rowNumber, const QStringList &sharedStrings)
{
    // The reader is already past this row, so every row up to it is in `rows`.
    if (currentRow > rowNumber)
        return;
    // The loop stops just after the start tag of a row numbered above rowNumber; that tag is
    // consumed, so the next call goes on inside that row.
    while (currentRow <= rowNumber && !reader.atEnd()) {
        reader.readNext();
        const QStringView name = reader.qualifiedName();
        if (reader.isStartElement() && name == QLatin1String("row")) {
            if (const auto number = text::parseStrictInt(reader.attributes().value(QStringLiteral("r"))))
                currentRow = *number;
            continue;
        }
        // Content before the first numbered row is ignored.
        if (currentRow == 0)
            continue;
        if (reader.isStartElement()) {
            if (name == QLatin1String("c")) {
                const auto attributes = reader.attributes();
                currentCol = parseColLetters(attributes.value(QStringLiteral("r")));
                // A cell without t is read as a number, "n".
                currentType = attributes.hasAttribute(QStringLiteral("t"))
                                  ? attributes.value(QStringLiteral("t")).toString()
                                  : QStringLiteral("n");
                currentText.clear();
            } else if (name == QLatin1String("v")) {
                inV = true;
                inT = false;
            } else if (name == QLatin1String("t")) {
                inT = true;
                inV = false;
            }
        } else if (reader.isEndElement()) {
            if (name == QLatin1String("v")) {
                inV = false;
            } else if (name == QLatin1String("t")) {
                inT = false;
            } else if (name == QLatin1String("c")) {
                QString value = currentText;
                if (currentType == QLatin1String("s")) {
                    const auto index = text::parseStrictInt(value);
                    // For example, "3" with five shared strings gives sharedStrings[3]; an
                    // out-of-range "7" or a signed "+3" keeps the raw text.
                    if (index && *index >= 0 && *index < sharedStrings.size() && !value.startsWith(QLatin1Char('+')) &&
                        !value.startsWith(QLatin1Char('-')))
                        value = sharedStrings.at(*index);
                }
                // Cells without a usable column, and empty values, are left out, so a row with no
                // text has no entry.
                if (currentCol >= 1 && !value.isEmpty())
                    rows[currentRow].insert(currentCol, value);
            }
        } else if (reader.isCharacters() && (inV || inT)) {
            currentText += reader.text();
        }
    }
    throwIfMalformed(reader, kWorksheet);
}

XlsxCodec::RowText XlsxCodec::Workbook::readRow(const QString &sheetName, qint64 rowNumber) const
{
    const auto path = sheetPaths_.constFind(sheetName);
    if (path == sheetPaths_.constEnd())
        throw CodecError::missingFile(QStringLiteral("sheet '") + sheetName + QStringLiteral("' not in workbook"));
    // The reader for a sheet is created on first use and reused for later rows of that sheet.
    std::shared_ptr<SheetRows> &sheet = rowCache_[sheetName];
    if (!sheet)
        sheet = std::make_shared<SheetRows>(readWholeFile(*path));
    sheet->readPast(rowNumber, sharedStrings_);
    // Rows already read stay in the hash, so asking for a lower row later still works; a row
    // without text gives a default RowText.
    return sheet->rows.value(rowNumber);
}

void XlsxCodec::Workbook::appendRows(const QString &sheetName, const QList<Row> &rows)
{
    // Rows for one sheet accumulate in call order; unknown sheets are ignored.
    if (sheetPaths_.contains(sheetName))
        pendingAppends_[sheetName].append(rows);
}

void XlsxCodec::Workbook::replaceDataRows(const QString &sheetName, qint64 startRow, const QList<Row> &rows)
{
    if (!sheetPaths_.contains(sheetName))
        return;
    // A later replacement for the same sheet replaces the earlier one, and appends queued before
    // it are dropped; appends queued after it stay.
    pendingReplaces_.insert(sheetName, PendingReplace{startRow, rows});
    pendingAppends_.remove(sheetName);
}

void XlsxCodec::Workbook::setCell(const QString &sheetName, qint64 row, int col, const CellValue &value)
{
    const auto path = sheetPaths_.constFind(sheetName);
    if (path == sheetPaths_.constEnd())
        return;
    // Cached rows are dropped because the sheet file is rewritten now, not at flush.
    rowCache_.remove(sheetName);
    try {
        setCellInSheet(*path, row, col, value);
    } catch (const std::exception &) {
        // Setting a cell is best effort by design: the caller goes on with the workbook.
    }
}

void XlsxCodec::Workbook::flush()
{
    rowCache_.clear();
    for (auto it = pendingReplaces_.cbegin(); it != pendingReplaces_.cend(); ++it) {
        const auto path = sheetPaths_.constFind(it.key());
        if (path == sheetPaths_.constEnd())
            continue;
        // Replacements run before appends, so rows appended after a replacement are numbered after
        // the replaced rows.
        writeSheetText(*path, XlsxSheetXml::replaceRows(readSheetText(*path), it->startRow, it->rows));
    }
    pendingReplaces_.clear();
    for (auto it = pendingAppends_.cbegin(); it != pendingAppends_.cend(); ++it) {
        const auto path = sheetPaths_.constFind(it.key());
        // Empty queues and sheets that lost their path are passed over.
        if (it->isEmpty() || path == sheetPaths_.constEnd())
            continue;
        writeSheetText(*path, XlsxSheetXml::appendRows(readSheetText(*path), *it));
    }
    pendingAppends_.clear();
}

void XlsxCodec::Workbook::setCellInSheet(const QString &sheetPath, qint64 row, int col, const CellValue &value)
{
    // Nothing is written when setCell gives no result.
    if (const auto text = XlsxSheetXml::setCell(readSheetText(sheetPath), row, col, value))
        writeSheetText(sheetPath, *text);
}

} // namespace zd
