#pragma once

// Shared by the Amazon tests: records built in memory, the store fixture with the Amazon cache
// emptied, and the readers of written flat files.

#include "ExternalTool.h"
#include "ListingStoreFixture.h"
#include "core/Paths.h"
#include "core/store/ZadodeduvDB.h"
#include "listings/amazon/AmazonContent.h"
#include "listings/amazon/AmazonExportProduct.h"
#include "listings/amazon/AmazonFlatFileSchema.h"
#include "support/TempHome.h"
#include "support/TestPrinters.h"
#include "support/Utf8.h"
#include "tasks/TaskMacro.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace zd::test {

inline AmazonExportImage image(const QString &url, qint64 sortOrder = 0, bool chinese = false, bool watermark = false,
                               const QString &type = QStringLiteral("gallery"))
{
    return AmazonExportImage{url, type, sortOrder, chinese, watermark};
}

inline AmazonExportSku sku(qint64 id, QMap<QString, QString> values, double priceCny = 0,
                           std::optional<QString> imageUrl = std::nullopt)
{
    return AmazonExportSku{id, std::move(values), priceCny, std::move(imageUrl)};
}

// The parsed rows of a flat file as Python's csv module reads it (tab-separated, no quoting),
// so the file is checked by a reader that is not ours.
inline std::vector<QStringList> readWithPython(const QString &path)
{
    const ToolResult python = runPython(QStringLiteral("import csv, json, sys\n"
                                                       "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
                                                       "    rows = list(csv.reader(f, delimiter='\\t', "
                                                       "quoting=csv.QUOTE_NONE))\n"
                                                       "json.dump(rows, sys.stdout)\n"),
                                        {path});
    if (python.exitCode != 0) {
        ADD_FAILURE() << "python3 could not read " << path.toStdString() << ": " << python.err.toStdString();
        return {};
    }
    std::vector<QStringList> rows;
    for (const QJsonValue &row : QJsonDocument::fromJson(python.out).array()) {
        QStringList cells;
        for (const QJsonValue &cell : row.toArray())
            cells.append(cell.toString());
        rows.push_back(cells);
    }
    return rows;
}

// A cell of a data row by attribute name.
inline QString cell(const QStringList &row, const char *name)
{
    return row.value(amazonCol(QString::fromLatin1(name)));
}

class AmazonStoreFixture : public ListingStoreFixture {
protected:
    void SetUp() override
    {
        ListingStoreFixture::SetUp();
        invalidateAmazonBannedBrandCache(); // the process-wide cache outlives a test
    }
};

} // namespace zd::test

// Readable failure messages for lists of texts (support/TestPrinters.h covers QString).
QT_BEGIN_NAMESPACE
inline void PrintTo(const QStringList &l, std::ostream *os)
{
    *os << '[' << l.join(QStringLiteral(" ; ")).toStdString() << ']';
}
QT_END_NAMESPACE
