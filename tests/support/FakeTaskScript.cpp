#include "support/FakeTaskScript.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace zd::test {

FakeTaskScript::FakeTaskScript(QString path) : path_(std::move(path))
{
    QDir().mkpath(QFileInfo(path_).absolutePath());
    // Removed first, because QFile::copy does not overwrite an existing file.
    QFile::remove(path_);
    EXPECT_TRUE(QFile::copy(QStringLiteral(ZD_SOURCE_DIR "/tests/support/peers/fake-task-script.js"), path_));
}

void FakeTaskScript::does(const QStringList &words)
{
    // Reset first, so the old ScopedEnv restores the variable before the new one saves its value.
    args_.reset();
    args_.emplace("FAKE_TASK_ARGS", QJsonDocument(QJsonArray::fromStringList(words)).toJson(QJsonDocument::Compact));
}

} // namespace zd::test
