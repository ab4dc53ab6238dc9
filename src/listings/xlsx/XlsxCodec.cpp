/*
 * Builds the xlsx editor's cell values and typed errors, converts between column numbers and
 * letters, and runs the unpack, edit and repack sequence of modify(). modify() makes a private
 * folder, unpacks the template into it, lets the caller edit a Workbook over that folder, flushes
 * it and packs the folder into the output. Container errors from either step are rethrown as
 * CodecError cases.
 */
#include "listings/xlsx/XlsxCodec.h"

#include "core/files/AtomicFile.h"
#include "core/text/Text.h"
#include "listings/xlsx/XlsxWorkbook.h"
#include "listings/xlsx/ZipArchive.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <climits>
#include <sys/stat.h>

namespace zd {

XlsxCodec::CellValue XlsxCodec::CellValue::string(QString text)
{
    CellValue v;
    v.kind_ = Kind::String;
    v.text_ = std::move(text);
    return v;
}

XlsxCodec::CellValue XlsxCodec::CellValue::number(double value)
{
    CellValue v;
    v.kind_ = Kind::Number;
    v.number_ = value;
    return v;
}

XlsxCodec::CodecError::CodecError(Case c, const QString &prefix, QString text)
    : Error(QStringLiteral("XlsxCodec.CodecError"), c, prefix + text), text_(std::move(text))
{
}

XlsxCodec::CodecError XlsxCodec::CodecError::unzipFailed(const QString &text)
{
    return CodecError(UnzipFailed, QStringLiteral("xlsx unzip failed: "), text);
}

XlsxCodec::CodecError XlsxCodec::CodecError::zipFailed(const QString &text)
{
    return CodecError(ZipFailed, QStringLiteral("xlsx zip failed: "), text);
}

XlsxCodec::CodecError XlsxCodec::CodecError::missingFile(const QString &text)
{
    return CodecError(MissingFile, QStringLiteral("expected file inside xlsx not found: "), text);
}

XlsxCodec::CodecError XlsxCodec::CodecError::parseError(const QString &text)
{
    return CodecError(ParseError, QStringLiteral("xlsx parse error: "), text);
}

QString XlsxCodec::CodecError::describe() const
{
    static const char *const names[] = {"unzipFailed", "zipFailed", "missingFile", "parseError"};
    // Indexed by code() - 1 because the cases start at 1; the order must match the Case enum.
    return describeCase(QString::fromLatin1(names[code() - 1]), {{QString(), text_, true}});
}

QString XlsxCodec::columnLetters(qint64 column)
{
    if (column < 1)
        return QStringLiteral("A");
    QString letters;
    // Bijective base 26 with no zero digit, so the value is decremented before each digit: 28
    // gives n=27, digit B, then column 1 gives A, so "AB".
    while (column > 0) {
        const qint64 n = column - 1;
        letters.prepend(QChar(u'A' + char16_t(n % 26)));
        column = n / 26;
    }
    return letters;
}

int XlsxCodec::parseColLetters(QStringView reference)
{
    qint64 col = 0;
    for (const QChar c : reference) {
        const char16_t u = c.toUpper().unicode();
        // The first non-letter ends the reference, so "B12" stops at '1'; a reference starting
        // with a digit gives 0.
        if (u < u'A' || u > u'Z')
            break;
        // "AB" is 1*26 + 2 = 28; col is 64-bit, so the INT_MAX test runs before any overflow.
        col = col * 26 + (u - u'A' + 1);
        if (col > INT_MAX)
            return 0; // far beyond any sheet's columns: no column
    }
    return int(col);
}

namespace {
// Removes the working folder on every way out of modify().
struct WorkDirGuard {
    QString path;
    ~WorkDirGuard() { QDir(path).removeRecursively(); }
};
} // namespace

void XlsxCodec::modify(const QString &templatePath, const QString &outputPath,
                       const std::function<void(Workbook &)> &edit, TemporarySweep sweep)
{
    const QString workDir = QDir::tempPath() + QStringLiteral("/xlsx-") + text::newUuid();
    if (::mkdir(QFile::encodeName(workDir).constData(), 0700) != 0)
        throwFileError(QStringLiteral("cannot create folder"), workDir, errno);
    // Created only after mkdir succeeds, so a failed mkdir removes nothing.
    const WorkDirGuard guard{workDir};

    try {
        ZipArchive::unzip(templatePath, workDir);
    } catch (const Error &e) {
        throw CodecError::unzipFailed(e.describe());
    }

    Workbook workbook(workDir);
    if (edit)
        edit(workbook);
    // Writes the queued rows into the sheet files; packing before this would drop the edit's rows.
    workbook.flush();

    // The archive replaces the output by a rename, so the template itself may be the output
    // and a failure leaves whatever stood there before.
    try {
        ZipArchive::zip(workDir, outputPath, sweep);
    } catch (const Error &e) {
        throw CodecError::zipFailed(e.describe());
    }
}

} // namespace zd
