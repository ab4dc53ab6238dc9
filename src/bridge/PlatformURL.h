#pragma once

#include "bridge/Platform.h"

#include <QString>

#include <optional>

namespace zd {

// The back-office page of a (platform, task) pair: an https address on one of the
// marketplace's hosts (PlatformHosts), or nothing when the platform has no such page (85 of
// the 200 pairs have one). AliExpress addresses carry the seller's store channel id
// (PlatformHosts::aeStoreChannelId()) as "channelId=".
class PlatformURL {
public:
    PlatformURL() = delete;

    static std::optional<QString> url(Platform platform, PlatformTask task);
    // The same with the channel id given.
    static std::optional<QString> url(Platform platform, PlatformTask task, const QString &storeChannelId);
};

} // namespace zd
