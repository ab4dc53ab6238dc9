/*
 * Adds and updates rows of the local brand_list from the list the cloud service reports. run picks
 * the API base, fetches /reference/brands and decodes each entry through RemoteBrand::fromJson. It
 * then inserts or updates every brand inside one transaction, keyed on English name plus category;
 * no row is deleted. A failure of one brand's statement is noted and counted, and progress is
 * reported every 25 brands and at the end.
 */
#include "sourcing/SyncBrandsMacro.h"

#include "core/account/CloudBaseURL.h"
#include "core/json/DecodingError.h"
#include "core/json/Json.h"
#include "core/net/HttpClient.h"
#include "core/net/LoopbackHost.h"
#include "core/store/ZadodeduvDB.h"
#include "core/text/Text.h"
#include "tasks/FailureCollector.h"
#include "tasks/TaskArgs.h"
#include "tasks/TaskError.h"

#include <QUrl>

namespace zd {

namespace {

constexpr int kProgressEvery = 25;
constexpr int kNoteLimit = 5;
constexpr int kSummaryNotes = 3;
constexpr qsizetype kErrorBodyLength = 300;

const QString kPath = QStringLiteral("/reference/brands");

// The first characters of a body for an error, or the empty text when it is not UTF-8.
QString bodyExcerpt(const QByteArray &body)
{
    // Invalid UTF-8 gives the empty text instead of an exception, so a garbled error body still
    // lets the status error through.
    return text::graphemePrefix(text::decodeUtf8(body).value_or(QString()), kErrorBodyLength);
}

} // namespace

RemoteBrand RemoteBrand::fromJson(const QJsonValue &value, const QString &context)
{
    // The required fields are brand_name_en, category, risk_level and active; brand_name_zh and
    // aliases may be absent.
    const QJsonObject object = json::requireObject(value, context);
    RemoteBrand brand;
    brand.brandNameEn = json::requireString(object, QStringLiteral("brand_name_en"), context);
    brand.brandNameZh = json::optionalString(object, QStringLiteral("brand_name_zh"), context);
    brand.category = json::requireString(object, QStringLiteral("category"), context);
    brand.riskLevel = json::requireString(object, QStringLiteral("risk_level"), context);
    brand.aliases = json::optionalString(object, QStringLiteral("aliases"), context);
    brand.active = json::requireBool(object, QStringLiteral("active"), context);
    return brand;
}

bool SyncBrandsMacro::isTrustedApiBase(const QString &base)
{
    // StrictMode parsing rejects malformed addresses. Any user info (user:pass@) is refused
    // outright, since it can hide the real host.
    const QUrl url(base + kPath, QUrl::StrictMode);
    if (!url.isValid() || !url.userInfo().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    const QUrl cloud(QString::fromLatin1(CloudBaseURL::kDefault));
    // The cloud host counts only over https and on the same port, where an absent port counts as
    // 443 on both sides. Any other host must be a loopback address, over http or https.
    if (scheme == QLatin1String("https") && url.host().compare(cloud.host(), Qt::CaseInsensitive) == 0 &&
        url.port(443) == cloud.port(443))
        return true;
    return (scheme == QLatin1String("https") || scheme == QLatin1String("http")) && isLoopbackHost(url.host());
}

std::optional<QString> SyncBrandsMacro::aliasesJson(const std::optional<QString> &aliases)
{
    if (!aliases)
        return std::nullopt;
    QJsonArray names;
    // Example: "Alpha | | Beta|" splits into "Alpha ", " " and " Beta". Trimming drops the blank
    // piece, giving ["Alpha","Beta"].
    for (const QString &piece : aliases->split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
        const QString name = text::trimSpacesAndTabs(piece);
        if (!name.isEmpty())
            names.append(name);
    }
    // Aliases made only of separators and spaces end up as no value, the same as absent aliases.
    if (names.isEmpty())
        return std::nullopt;
    return QString::fromUtf8(json::compact(names));
}

TaskResult SyncBrandsMacro::run(const QVariantMap &args, const TaskProgressFn &progress, std::stop_token stop) const
{
    QString base;
    QString ignoredNote;
    const std::optional<QString> apiBase = args::text(args, QStringLiteral("api_base"));
    // An api_base that fails the check is not an error. The run goes on with the environment or
    // default base and says so in its first progress note.
    const bool fromArgument = apiBase && isTrustedApiBase(*apiBase);
    if (fromArgument) {
        base = *apiBase;
    } else {
        if (apiBase)
            ignoredNote = QStringLiteral(" (api_base ignored: only the Zadodeduv cloud over https or a loopback "
                                         "address is accepted)");
        base = qEnvironmentVariableIsSet("ZADODEDUV_API_URL") ? qEnvironmentVariable("ZADODEDUV_API_URL")
                                                              : CloudBaseURL::value();
    }
    reportProgress(progress, 0, 0,
                   QStringLiteral(u"Fetching brand list from ") + base + QStringLiteral(u"…") + ignoredNote);

    HttpRequest request;
    request.url = base + kPath;
    // Only the argument is re-encoded; the environment and default bases are sent as written.
    if (fromArgument) {
        // Send the address exactly as it was checked, so no other parser can read another host
        // out of it.
        request.url = QUrl(request.url, QUrl::StrictMode).toString(QUrl::FullyEncoded);
    }
    request.timeout = timeout_;
    const HttpResponse response = HttpClient::send(request, stop);
    // Any status other than 200 ends the run before the database is touched. The error carries up
    // to 300 grapheme clusters of the body.
    if (response.status != 200)
        throw TaskError::externalAPIFailure(QString::fromLatin1(kProvider), response.status,
                                            bodyExcerpt(response.body));

    // All entries are decoded before the transaction begins, so an entry that fromJson rejects
    // cannot leave a partly synced list.
    const QList<RemoteBrand> brands = json::decodeList<RemoteBrand>(json::decodeDocument(response.body));
    const qint64 n = brands.size();
    reportProgress(progress, 0, n,
                   QStringLiteral("Received ") + QString::number(n) + QStringLiteral(" brands from server."));

    // An empty list is reported and nothing is written. Since no row is ever deleted, the list
    // could not shrink anyway.
    if (n == 0) {
        TaskResult result;
        result.summary = QStringLiteral("Backend returned no brands. Local brand_list left unchanged.");
        return result;
    }

    ZadodeduvDB &db = db_ ? *db_ : ZadodeduvDB::shared();
    qint64 inserted = 0;
    qint64 updated = 0;
    FailureCollector failures(kNoteLimit);
    // One run is one change of the list: a stop, or a failure that ends the transaction, leaves
    // brand_list as it was before the run. A brand whose own statement fails is only noted.
    db.transaction([&](ZadodeduvDB::Transaction &tx) {
        for (qint64 i = 1; i <= n; ++i) {
            // The stop is checked before each brand. A stop ends the transaction through its
            // exception and undoes every brand written so far.
            throwIfCancelled(stop);
            const RemoteBrand &brand = brands[i - 1];
            const QString aliasesValue = ZadodeduvDB::escape(aliasesJson(brand.aliases));
            const QString nameEn = ZadodeduvDB::escape(brand.brandNameEn);
            const QString category = ZadodeduvDB::escape(brand.category);
            const QString active = ZadodeduvDB::escape(brand.active);
            try {
                const Rows existing =
                    tx.query(QStringLiteral("SELECT id FROM brand_list\nWHERE brand_name_en = ") + nameEn +
                             QStringLiteral("\n  AND category      = ") + category + QStringLiteral("\nLIMIT 1"));
                // When no row has this English name and category, the brand is inserted. Otherwise
                // the update changes every row with that pair, not only the id that was found.
                if (existing.empty()) {
                    tx.runSQL(QStringLiteral("INSERT INTO brand_list\n"
                                             "  (brand_name_en, brand_name_zh, category, risk_level, aliases, active)\n"
                                             "VALUES (\n  ") +
                              nameEn + QStringLiteral(",\n  ") + ZadodeduvDB::escape(brand.brandNameZh) +
                              QStringLiteral(",\n  ") + category + QStringLiteral(",\n  ") +
                              ZadodeduvDB::escape(brand.riskLevel) + QStringLiteral(",\n  ") + aliasesValue +
                              QStringLiteral(",\n  ") + active + QStringLiteral("\n)"));
                    ++inserted;
                } else {
                    tx.runSQL(QStringLiteral("UPDATE brand_list\nSET brand_name_zh = ") +
                              ZadodeduvDB::escape(brand.brandNameZh) + QStringLiteral(",\n    risk_level    = ") +
                              ZadodeduvDB::escape(brand.riskLevel) + QStringLiteral(",\n    aliases       = ") +
                              aliasesValue + QStringLiteral(",\n    active        = ") + active +
                              QStringLiteral("\nWHERE brand_name_en = ") + nameEn +
                              QStringLiteral("\n  AND category      = ") + category);
                    ++updated;
                }
            } catch (const Error &e) {
                // A failure that rolled the transaction back is rethrown to end the run, because
                // later statements could not take effect. Any other error costs only this brand.
                if (tx.isRolledBack())
                    throw;
                failures.note(brand.brandNameEn + QStringLiteral(": ") + describeError(e));
            }
            // With 60 brands, progress is reported at 25, 50 and 60.
            if (i % kProgressEvery == 0 || i == n)
                reportProgress(progress, i, n,
                               QStringLiteral("Synced ") + QString::number(i) + QLatin1Char('/') + QString::number(n) +
                                   QStringLiteral(" (") + QString::number(inserted) + QStringLiteral(" new, ") +
                                   QString::number(updated) + QStringLiteral(u" updated)…"));
        }
    });

    TaskResult result;
    // failed counts every noted failure, including those beyond the five kept texts.
    result.succeeded = inserted + updated;
    result.failed = failures.totalSeen();
    result.summary = QString::number(inserted) + QStringLiteral(" new + ") + QString::number(updated) +
                     QStringLiteral(" updated brands");
    if (failures.hasFailures())
        result.summary += QStringLiteral(" (") + QString::number(failures.totalSeen()) + QStringLiteral(" failed)");
    result.summary += QStringLiteral(" out of ") + QString::number(n) + QStringLiteral(" received.");
    // Unlike the collector's own suffix, no count of the failures beyond those shown follows.
    if (!failures.captured().isEmpty())
        result.summary +=
            QStringLiteral(" First failures: ") + failures.captured().mid(0, kSummaryNotes).join(QStringLiteral(" | "));
    result.metrics.insert(QStringLiteral("inserted"), inserted);
    result.metrics.insert(QStringLiteral("updated"), updated);
    result.metrics.insert(QStringLiteral("total_received"), n);
    // The metric holds all five kept texts, while the summary shows only the first three.
    result.metrics.insert(QStringLiteral("first_failure_reasons"), failures.joined(QStringLiteral(" || ")));
    return result;
}

} // namespace zd
