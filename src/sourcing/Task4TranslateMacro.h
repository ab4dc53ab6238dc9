#pragma once

#include "sourcing/TranslationModelClient.h"
#include "tasks/TaskMacro.h"

#include <QString>

#include <optional>

namespace zd {

class ExchangeRateCache;
class ZadodeduvDB;

// The translation stage: gives each authorised product that passed the image check an English
// record (products_en and one products_variants_en row per raw variant) with US-dollar prices,
// and moves it to translated. An English title is copied as it stands; any other goes to the
// translation model client, and a product no model could translate is marked failed. Variant
// option names and values are copied, never translated.
class Task4TranslateMacro : public TaskMacroBase<Task4TranslateMacro> {
public:
    static constexpr const char *kId = "task4-translate";
    static constexpr const char *kDescription = "Translate authorized products from Chinese to English + CNY→USD "
                                                "(English fast-path only — V2 adds full API translation).";
    static constexpr double kMarkup = 1.3;

    // nullptr: the program's store and rate cache, looked up when a run starts. Tests give their
    // own, and a client pointed at fake model servers.
    explicit Task4TranslateMacro(ZadodeduvDB *db = nullptr, ExchangeRateCache *rates = nullptr,
                                 TranslationModelClient client = TranslationModelClient())
        : db_(db), rates_(rates), client_(std::move(client))
    {
    }

    TaskResult run(const QVariantMap &args, const TaskProgressFn &progress, std::stop_token stop) const override;

private:
    ZadodeduvDB *db_;
    ExchangeRateCache *rates_;
    TranslationModelClient client_;
};

// True when the text needs no translation: no text, an empty one, one of nothing but spaces,
// line feeds and tabs, or one where Chinese and full-width code points make up less than a
// tenth of its characters (spaces, line feeds and tabs not counted).
bool isAlreadyEnglish(const std::optional<QString> &text);

// A yuan price in US dollars: price × rate × markup, in cents rounded half away from zero.
// Nothing when the price is not finite or the result overflows: such a price is unreadable.
std::optional<double> usdPrice(double cny, double usdPerCny);

} // namespace zd
