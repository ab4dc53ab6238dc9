#pragma once

#include "core/store/Row.h"
#include "tasks/TaskMacro.h"

#include <optional>

namespace zd {

class ZadodeduvDB;

// "etsy-import": copies authorised products (at "ae_enriched", "ae_exported", "brand_verified"
// or "translated") whose category is brand-safe for Etsy into the Etsy channel tables: the
// channel row at "imported" (tied to its product only by id_1688), the raw Chinese texts, the
// images (raw and accepted rows), the English texts with the Etsy taxonomy path, the English
// variant options, the variant dimensions with their values, and the SKUs. Products whose
// title contradicts their category, without English texts or without images are left out;
// products already in the channel are skipped. products.status is never changed.
//
// Each product is copied in one store transaction: a failure, or a process that ends in the
// middle of a copy, leaves nothing of that product and the next run takes it again (a failure
// counts as failed). Runs are serialised process-wide; runs of other processes on the same
// store may select the same products, and a product that one of them has copied is skipped by
// the others (counted "skipped", never imported twice), also when the others found the store
// busy while it was being copied.
class EtsyImportMacro : public TaskMacroBase<EtsyImportMacro> {
public:
    static constexpr const char *kId = "etsy-import";
    static constexpr const char *kDescription =
        "Import authorized + Etsy-eligible products from product_sources into local etsy_zadodeduv.";

    // `db`: the store to use; the program's shared store when none.
    explicit EtsyImportMacro(ZadodeduvDB *db = nullptr) : db_(db) {}

    TaskResult run(const QVariantMap &args, const TaskProgressFn &progress, std::stop_token stop) const override;

    // Where one product's statements go: a store transaction in a run; any SQLite connection
    // that runs them the same way.
    class Statements {
    public:
        virtual ~Statements() = default;
        virtual Rows query(const QString &sql) = 0;
        virtual std::optional<Row> queryFirst(const QString &sql) = 0;
        virtual void runSQL(const QString &sql) = 0;
    };

    // A selected, brand-safe product.
    struct Source {
        qint64 productId = 0;
        QString id1688;
        QString category;
        QString url;
        QString titleZh;
    };

    enum class Outcome { Imported, Skipped, MismatchFiltered };

    // The statements of one product's copy, from the channel check on; Skipped when the
    // product's channel row exists, also when it appears between the check and the insert. A
    // store error throws.
    static Outcome copyProduct(Statements &db, const Source &source);

private:
    ZadodeduvDB *db_ = nullptr;
};

} // namespace zd
