#pragma once

#include <QString>

namespace zd::test {

// Where the private MariaDB of scripts/start-test-services listens, and as whom the tests log
// in: its defaults, each replaced by the ZD_TEST_MARIADB_* variable of that name when set.
struct TestMariaDB {
    QString host;
    QString port;
    QString user;
    QString password;
    QString database;

    static TestMariaDB fromEnvironment()
    {
        const auto setting = [](const char *name, const char *fallback) {
            const QString value = qEnvironmentVariable(name);
            return value.isEmpty() ? QString::fromUtf8(fallback) : value;
        };
        return {setting("ZD_TEST_MARIADB_HOST", "127.0.0.1"), setting("ZD_TEST_MARIADB_PORT", "23306"),
                setting("ZD_TEST_MARIADB_USER", "zd_test"), setting("ZD_TEST_MARIADB_PASSWORD", "zd test'pass"),
                setting("ZD_TEST_MARIADB_DATABASE", "zd_test")};
    }
};

} // namespace zd::test
