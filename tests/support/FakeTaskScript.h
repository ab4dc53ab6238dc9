#pragma once

#include "support/ScopedEnv.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace zd::test {

// The stand-in task script peers/fake-task-script.js copied to `path` (its folders made), for
// code that runs a script at a fixed place with a fixed command line. What the copy does comes
// from does(): the words go to FAKE_TASK_ARGS, which the script reads after its command line;
// the variable is put back as it was with the object.
class FakeTaskScript {
public:
    explicit FakeTaskScript(QString path);
    FakeTaskScript(const FakeTaskScript &) = delete;
    FakeTaskScript &operator=(const FakeTaskScript &) = delete;

    // E.g. {"--mode", "exit", "--code", "3"}.
    void does(const QStringList &words);
    const QString &path() const { return path_; }

private:
    QString path_;
    std::optional<ScopedEnv> args_;
};

} // namespace zd::test
