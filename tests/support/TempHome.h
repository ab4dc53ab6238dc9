#pragma once

#include "support/ScopedEnv.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <deque>

namespace zd::test {

// Points HOME and the XDG folders at a fresh temporary directory for the lifetime of the
// object, and puts the old values back afterwards, so no test touches the developer's files.
class ScopedTempHome {
public:
    ScopedTempHome();
    ~ScopedTempHome();
    ScopedTempHome(const ScopedTempHome &) = delete;
    ScopedTempHome &operator=(const ScopedTempHome &) = delete;

    const QString &path() const { return path_; }
    // A path under the temporary home.
    QString file(const QString &relative) const { return path_ + QLatin1Char('/') + relative; }

private:
    QTemporaryDir dir_;
    QString path_;
    std::deque<ScopedEnv> variables_;
};

// A gtest fixture giving every test its own temporary home.
class TempHomeTest : public ::testing::Test {
protected:
    const QString &home() const { return home_.path(); }
    QString homeFile(const QString &relative) const { return home_.file(relative); }

private:
    ScopedTempHome home_;
};

// Writes bytes to a file under an existing or new folder; fails the test on error.
void writeFile(const QString &path, const QByteArray &bytes);
QByteArray readFile(const QString &path);
// The file's permission bits (e.g. 0600).
unsigned fileMode(const QString &path);

} // namespace zd::test
