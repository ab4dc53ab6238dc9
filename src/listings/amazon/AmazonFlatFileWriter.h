#pragma once

#include "core/files/AtomicFile.h"
#include "listings/amazon/AmazonExportProduct.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace zd {

// Writes one Amazon US flat file: the tab-separated file of one feed product type with its
// three header rows and, per product, one standalone row or a parent row followed by one child
// row per distinct colour and size. Cells are never quoted, so every tab, carriage return and
// line feed inside a data cell becomes a blank: scraped text can never shift a column or split
// a row.
class AmazonFlatFileWriter {
public:
    AmazonFlatFileWriter() = delete;

    struct Result {
        QString filePath;
        qint64 productCount = 0; // products handed in, those without a row included
        qint64 rowCount = 0;     // data rows, header rows not counted
        QString feedProductType;
        QList<qint64> writtenIds; // products that got at least one row, in order
    };

    struct Price {
        QString standard; // "%.2f"
        QString list;     // standard × 1.3, to whole cents
        bool operator==(const Price &) const = default;
    };

    // The price of one row: the yuan price × 2.5 ÷ 7.2 when above 0, else the dollar price ×
    // 2.5 when above 0, at least 15.99 (also when neither is known), to whole cents with halves
    // away from zero.
    static Price price(double rowPriceCny, double priceUsd);

    // "amazon-export-<UTC date>-<feed product type in lower case, a-z and 0-9 kept, other
    // characters '-'>.txt".
    static QString fileName(const QString &feedProductType, const QDateTime &now);

    // The file's lines (three header rows, then the data rows) and which products got rows.
    struct Lines {
        QStringList lines;
        qint64 rowCount = 0;
        QList<qint64> writtenIds;
    };
    static Lines buildLines(const QString &feedProductType, const std::vector<AmazonExportProduct> &products);

    // The data rows of one product as the file holds them: UTF-8 lines, each ending in a line
    // feed. No rows when its category names no product type or it has no gallery image. Reads
    // nothing but the product and the constant tables, so products can be turned into their
    // lines on several threads at once.
    struct ProductLines {
        QByteArray utf8;
        qint64 rowCount = 0;
    };
    static ProductLines productLines(const AmazonExportProduct &prod);

    // Writes one flat file as its products come: each product's rows are encoded and written
    // as it is added, so memory does not grow with the file. The file, in Downloads/Zadodeduv
    // (created when missing), appears atomically at finish(), replacing the file of the same
    // name; destroyed before, or with no data row, it leaves no file. Throws zd::Error (domain
    // "File") when the folder cannot be created or the file cannot be written.
    class Stream {
    public:
        Stream(QString feedProductType, QDateTime now);
        ~Stream();
        Stream(const Stream &) = delete;
        Stream &operator=(const Stream &) = delete;

        void add(const AmazonExportProduct &prod);
        // Adds a product whose lines were built already (productLines): the same as add(prod).
        void add(qint64 productId, const ProductLines &lines);
        // Nothing when no product gave a row.
        std::optional<Result> finish();

    private:
        void write(QByteArrayView bytes);

        QString feedProductType_;
        QDateTime now_;
        QString path_;
        std::unique_ptr<AtomicFileWriter> file_;
        QByteArray pending_; // bytes not yet handed to the file
        qint64 productCount_ = 0;
        qint64 rowCount_ = 0;
        QList<qint64> writtenIds_;
    };

    // Builds the rows and, when there is at least one data row, writes them atomically into
    // Downloads/Zadodeduv (created when missing), replacing the file of the same name. Nothing
    // when no product gave a row (no file is written). Throws zd::Error (domain "File") when
    // the folder cannot be created or the file cannot be written.
    static std::optional<Result> generateFlatFile(const QString &feedProductType,
                                                  const std::vector<AmazonExportProduct> &products,
                                                  const QDateTime &now = QDateTime::currentDateTimeUtc());
};

} // namespace zd
