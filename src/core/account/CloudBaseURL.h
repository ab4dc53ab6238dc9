#pragma once

#include <QString>

namespace zd {

// The base address of the maker's cloud account API. The API client starts from it and may be
// pointed elsewhere at run time (APIClient::setBaseURL); the brand-list sync and the task and
// pipeline store always use this default, without the client and without a bearer token.
class CloudBaseURL {
public:
    CloudBaseURL() = delete;

    static constexpr const char *kDefault = "https://api.zadodeduv.com/api";

    // The default base address: kDefault, unless a test has pointed it at a fake server.
    static QString value();
    // Test seam: every later value() answers `url`; an empty text restores kDefault.
    static void overrideForTesting(const QString &url);
};

} // namespace zd
