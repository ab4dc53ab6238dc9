#pragma once

#include <QString>

namespace zd::test {

// A self-signed certificate for 127.0.0.1 and localhost with its key, made by the openssl
// command once per process in a temporary folder, so HTTPS fakes need no file in the source
// tree. A client trusts it by using certificateFile() as its only certificate authority.
class TestCertificate {
public:
    // The process's certificate; fails the calling test (and answers empty paths) when openssl
    // cannot make one.
    static const TestCertificate &shared();

    const QString &certificateFile() const { return certificateFile_; }
    const QString &keyFile() const { return keyFile_; }

private:
    TestCertificate() = default;
    QString certificateFile_;
    QString keyFile_;
};

} // namespace zd::test
