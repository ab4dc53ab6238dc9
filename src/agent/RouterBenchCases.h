#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace zd {

// One prompt of the router's reference list and the label the router must give it.
struct RouterBenchCase {
    QString prompt;
    std::optional<QString> expectedKindLabel; // nothing: the router must not claim the prompt
};

// The router's reference behaviour: 179 prompts with their expected labels, in run order,
// called with the language "en". The router benchmark runs them.
const QList<RouterBenchCase> &ROUTER_BENCH_CASES();

} // namespace zd
