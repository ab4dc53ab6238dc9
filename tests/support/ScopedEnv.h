#pragma once

#include <QByteArray>

#include <optional>

namespace zd::test {

// Sets (or, with nullopt, removes) one environment variable for the life of the object and
// puts the earlier state back afterwards.
class ScopedEnv {
public:
    ScopedEnv(const char *name, std::optional<QByteArray> value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
    QByteArray name_;
    std::optional<QByteArray> saved_;
};

} // namespace zd::test
