#pragma once

// Steps the back-office shortcuts (page run, seller login, upload) share; the agent's browser
// tools use the page wait and the connection check too.

#include <QJsonValue>
#include <QString>

#include <chrono>
#include <optional>
#include <stop_token>

namespace zd {

class InChromeClient;
class Telemetry;

namespace platform_steps {

// Waits the fixed time for a page, or less when `stop` comes first.
void pause(std::chrono::milliseconds duration, std::stop_token stop);

// Whether the extension is connected, trusting the last poll when it said so; false when the
// poll was stopped.
bool extensionReady(InChromeClient &chrome, std::stop_token stop);

// The evaluated value of a page expression as JSON; nothing when the call failed.
std::optional<QJsonValue> evaluate(InChromeClient &chrome, qint64 tabId, const QString &expression,
                                   std::stop_token stop);

Telemetry &telemetryOf(Telemetry *given);

} // namespace platform_steps

} // namespace zd
