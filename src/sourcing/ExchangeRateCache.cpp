/*
 * Serves the USD-per-CNY rate from a one-entry cache guarded by one mutex. usdPerCNY answers from
 * the cache while the rate is younger than kTtl. Otherwise it calls fetch outside the lock and
 * stores only a successful result, stamped with the injected clock. fetch turns every transport
 * error and every malformed or implausible reply into nothing, and the caller then answers with
 * kFallbackRate.
 */
#include "sourcing/ExchangeRateCache.h"

#include "core/json/Json.h"
#include "core/net/HttpClient.h"

#include <cmath>

namespace zd {

ExchangeRateCache::ExchangeRateCache(QString serviceURL, Clock clock, std::chrono::milliseconds timeout)
    : serviceURL_(std::move(serviceURL)), clock_(std::move(clock)), timeout_(timeout)
{
}

ExchangeRateCache &ExchangeRateCache::shared()
{
    // A function-local static: it is built on first use with the default service, clock and
    // time-out, and initialised only once even when threads race.
    static ExchangeRateCache cache;
    return cache;
}

std::optional<double> ExchangeRateCache::cachedRate() const
{
    const std::lock_guard lock(mutex_);
    return cachedRate_;
}

std::optional<std::chrono::steady_clock::time_point> ExchangeRateCache::cachedAt() const
{
    const std::lock_guard lock(mutex_);
    return cachedAt_;
}

double ExchangeRateCache::usdPerCNY(std::stop_token stop)
{
    {
        const std::lock_guard lock(mutex_);
        // Both the rate and its time must be present and the age under kTtl. A rate exactly one
        // hour old fails the strict comparison and counts as expired.
        if (cachedRate_ && cachedAt_ && clock_() - *cachedAt_ < kTtl)
            return *cachedRate_;
    }
    // The lock is released before the request, so cachedRate and cachedAt stay readable while it
    // runs.
    const std::optional<double> rate = fetch(stop);
    if (!rate)
        return kFallbackRate;
    const std::lock_guard lock(mutex_);
    cachedRate_ = rate;
    cachedAt_ = clock_();
    return *rate;
}

std::optional<double> ExchangeRateCache::fetch(std::stop_token stop) const
{
    HttpRequest request;
    request.url = serviceURL_;
    request.timeout = timeout_;
    HttpResponse response;
    try {
        response = HttpClient::send(request, stop);
    } catch (const Error &) {
        return std::nullopt;
    }

    // The status is not looked at: a body that decodes is used whatever it is. The reply must
    // be an object whose "rates" is an object of numbers only; one member of another type
    // rejects the whole reply.
    const auto doc = json::tryParse(response.body);
    if (!doc || !doc->isObject())
        return std::nullopt;
    const auto rates = json::object(doc->object(), QStringLiteral("rates"));
    if (!rates)
        return std::nullopt;
    for (auto it = rates->begin(); it != rates->end(); ++it) {
        if (!it.value().isDouble())
            return std::nullopt;
    }
    const auto usd = json::number(*rates, QStringLiteral("USD"));
    if (!usd || !std::isfinite(*usd) || *usd < kMinPlausibleRate || *usd > kMaxPlausibleRate)
        return std::nullopt;
    return usd;
}

} // namespace zd
