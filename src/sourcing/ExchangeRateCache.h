#pragma once

#include <QString>

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>

namespace zd {

// US dollars for one Chinese yuan, from the public keyless exchange-rate service, kept in
// memory for an hour. Never fails: when the service cannot be used the fixed fallback rate is
// given for that call and not kept, so the next call asks again; a fallback never replaces a
// good rate.
//
// The age of the rate is measured on a monotonic clock, so setting the wall clock back cannot
// keep a stale rate alive. One caller at a time touches the state; a request in flight holds
// no one back, so two callers that find the rate expired each ask the service.
class ExchangeRateCache {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    static constexpr const char *kServiceURL = "https://api.exchangerate-api.com/v4/latest/CNY";
    static constexpr double kFallbackRate = 0.14;
    static constexpr std::chrono::seconds kTtl{3600};
    // A rate outside these bounds is no real quote (one yuan has never been near a tenth of a
    // cent or ten dollars) and would turn every price into nonsense: it counts as a failed fetch.
    static constexpr double kMinPlausibleRate = 0.001;
    static constexpr double kMaxPlausibleRate = 10.0;

    // Tests give a fake service address, a clock they move and a short time-out.
    explicit ExchangeRateCache(QString serviceURL = QString::fromLatin1(kServiceURL),
                               Clock clock = &std::chrono::steady_clock::now,
                               std::chrono::milliseconds timeout = std::chrono::seconds(10));
    static ExchangeRateCache &shared();

    std::optional<double> cachedRate() const;
    std::optional<std::chrono::steady_clock::time_point> cachedAt() const;

    // The rate, always greater than 0. Blocking: call it from a worker thread. Throws only
    // zd::Cancelled, when `stop` is triggered during the request.
    double usdPerCNY(std::stop_token stop = {});

private:
    std::optional<double> fetch(std::stop_token stop) const;

    const QString serviceURL_;
    const Clock clock_;
    const std::chrono::milliseconds timeout_;
    mutable std::mutex mutex_;
    std::optional<double> cachedRate_;
    std::optional<std::chrono::steady_clock::time_point> cachedAt_;
};

} // namespace zd
