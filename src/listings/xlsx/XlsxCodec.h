#pragma once

#include "core/Error.h"
#include "core/files/AtomicFile.h"

#include <QList>
#include <QMap>
#include <QString>

#include <functional>

namespace zd {

// Edits existing xlsx workbooks without a spreadsheet library: the package is unpacked into a
// private temporary folder, rows and cells are changed by text surgery on the sheet parts
// (XlsxSheetXml), and the folder is packed again. Every other part keeps its bytes.
class XlsxCodec {
public:
    class CellValue;
    class CodecError;
    class Workbook;

    // What to write into one cell: a text (written as an inline string), a number, or nothing
    // (no cell element at all).
    class CellValue {
    public:
        enum class Kind { String, Number, Empty };

        CellValue() = default;
        static CellValue string(QString text);
        static CellValue number(double value);
        static CellValue empty() { return CellValue(); }

        Kind kind() const { return kind_; }
        const QString &text() const { return text_; }
        double numberValue() const { return number_; }
        bool operator==(const CellValue &) const = default;

    private:
        Kind kind_ = Kind::Empty;
        QString text_;
        double number_ = 0;
    };

    // A row to write: 1-based column number to value, written in ascending column order.
    using Row = QMap<int, CellValue>;
    // A row as read: 1-based column number to the cell's text, only cells with text.
    using RowText = QMap<int, QString>;

    // Unpacks `templatePath` into a fresh folder "xlsx-<UUID>" (mode 0700) in the temporary
    // folder, opens it as a Workbook, lets `edit` change it, applies the queued rows and packs
    // the folder into `outputPath`, which may be the template itself. The folder is removed on
    // every path. A failure before packing leaves the output untouched; packing replaces it
    // atomically. Throws CodecError (unzipFailed / zipFailed carrying the container error's
    // descriptive form), the workbook's errors, the edit's own errors, and file errors.
    // `sweep` as for ZipArchive::zip: whether the output's folder is the program's own.
    static void modify(const QString &templatePath, const QString &outputPath,
                       const std::function<void(Workbook &)> &edit, TemporarySweep sweep = TemporarySweep::Off);

    // Column number to letters: 1 -> A, 27 -> AA, 703 -> AAA; below 1 gives A.
    static QString columnLetters(qint64 column);
    // The column of a cell reference: B12 -> 2, aa3 -> 27; 12, "" or letters beyond the
    // largest int give 0 (no column).
    static int parseColLetters(QStringView reference);
};

// The editor's errors; description() is the fixed prefix and the carried text ("xlsx parse
// error: worksheet has no </sheetData>"), describe() the case with its text: parseError("...").
class XlsxCodec::CodecError : public Error {
public:
    enum Case { UnzipFailed = 1, ZipFailed, MissingFile, ParseError };

    static CodecError unzipFailed(const QString &text);
    static CodecError zipFailed(const QString &text);
    static CodecError missingFile(const QString &text);
    static CodecError parseError(const QString &text);

    Case codecCase() const noexcept { return static_cast<Case>(code()); }
    // The carried text.
    const QString &text() const noexcept { return text_; }
    QString describe() const override;

private:
    CodecError(Case c, const QString &prefix, QString text);
    QString text_;
};

} // namespace zd
