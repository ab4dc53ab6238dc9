#pragma once

#include "tasks/TaskMacro.h"

#include <QJsonValue>
#include <QString>

#include <chrono>
#include <optional>

namespace zd {

class ZadodeduvDB;

// One brand of the cloud's banned-brand list, decoded strictly: brand_name_en, category,
// risk_level and active are required (active a JSON boolean); brand_name_zh and aliases may be
// absent or null. Other keys are ignored.
struct RemoteBrand {
    QString brandNameEn;
    std::optional<QString> brandNameZh;
    QString category;
    QString riskLevel;
    std::optional<QString> aliases; // names separated by '|'
    bool active = true;

    // Throws DecodingError.
    static RemoteBrand fromJson(const QJsonValue &value, const QString &context = QString());
};

// Copies the cloud's banned-brand list into brand_list: brands the table lacks (by English name
// and category, exactly) are inserted, the others overwritten field by field. Nothing is
// deleted. The base address is the api_base argument when it is a trusted address, else the
// environment's ZADODEDUV_API_URL when set (even empty), else the default cloud address; the
// request carries no token.
class SyncBrandsMacro : public TaskMacroBase<SyncBrandsMacro> {
public:
    static constexpr const char *kId = "sync-brands";
    static constexpr const char *kDescription =
        "Pull the latest banned-brand list from the Zadodeduv backend into local brand_list.";
    static constexpr const char *kProvider = "zadodeduv-reference";

    // `db` nullptr: the program's store, looked up when a run starts.
    explicit SyncBrandsMacro(ZadodeduvDB *db = nullptr, std::chrono::milliseconds timeout = std::chrono::seconds(15))
        : db_(db), timeout_(timeout)
    {
    }

    TaskResult run(const QVariantMap &args, const TaskProgressFn &progress, std::stop_token stop) const override;

    // The api_base argument can come from a model that reads scraped pages, and the reply
    // overwrites brand_list (it can switch banned brands off), so only the cloud's own host over
    // https, or a loopback address (a developer's server), is accepted.
    static bool isTrustedApiBase(const QString &base);

    // The stored form of an aliases text: the pieces between '|', trimmed of spaces and tabs,
    // empty ones dropped, as a compact JSON array; nothing when no piece remains.
    static std::optional<QString> aliasesJson(const std::optional<QString> &aliases);

private:
    ZadodeduvDB *db_;
    std::chrono::milliseconds timeout_;
};

} // namespace zd
