#include "core/Error.h"
#include "core/Paths.h"
#include "core/UserDefaults.h"
#include "core/files/AtomicFile.h"
#include "support/TempHome.h"
#include "support/TestPrinters.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

using zd::test::fileMode;
using zd::test::readFile;

class FilesTest : public zd::test::TempHomeTest {};

TEST_F(FilesTest, AtomicWriteGivesExactModeAndReplacesWhole)
{
    const QString path = homeFile(QStringLiteral("secret.json"));
    zd::writeFileAtomically(path, "{\"a\":1}", 0600);
    EXPECT_EQ(readFile(path), QByteArray("{\"a\":1}"));
    EXPECT_EQ(fileMode(path), 0600u);
    zd::writeFileAtomically(path, "{}", 0600);
    EXPECT_EQ(readFile(path), QByteArray("{}"));
    zd::writeFileAtomically(homeFile(QStringLiteral("list.csv")), "x", 0644);
    EXPECT_EQ(fileMode(homeFile(QStringLiteral("list.csv"))), 0644u);
    // No temporary files are left behind.
    EXPECT_EQ(QDir(home()).entryList(QStringList{QStringLiteral(".secret.json.*")}, QDir::Hidden | QDir::Files).size(),
              0);
}

TEST_F(FilesTest, FailedAtomicWriteKeepsEarlierFile)
{
    const QString path = homeFile(QStringLiteral("keep.txt"));
    zd::writeFileAtomically(path, "old", 0644);
    EXPECT_THROW(zd::writeFileAtomically(homeFile(QStringLiteral("no/such/folder/x")), "new"), zd::Error);
    // Replacing a folder with a file fails at the rename and leaves both in place.
    QDir().mkpath(homeFile(QStringLiteral("dir")));
    EXPECT_THROW(zd::writeFileAtomically(homeFile(QStringLiteral("dir")), "new"), zd::Error);
    EXPECT_TRUE(QFileInfo(homeFile(QStringLiteral("dir"))).isDir());
    EXPECT_EQ(readFile(path), QByteArray("old"));
}

TEST_F(FilesTest, AtomicWriteThroughAFolderDescriptorLandsInThatFolder)
{
    // The folder is moved away and a link to another put in its place after it was opened: the
    // file still goes to the folder that was opened. That form is the file tools' (a folder the
    // program does not own), so nothing there is swept.
    QDir().mkpath(homeFile(QStringLiteral("opened")));
    QDir().mkpath(homeFile(QStringLiteral("other")));
    const int folder =
        ::open(QFile::encodeName(homeFile(QStringLiteral("opened"))).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    // Old files named as temporaries, of this target and of another: both stay.
    const QStringList kept{QStringLiteral(".f.txt.zdtmp.a1B2c3"), QStringLiteral(".g-2024-03-01.csv.zdtmp.Zz9Yy8")};
    for (const char *stale : {"opened/.f.txt.zdtmp.a1B2c3", "opened/.g-2024-03-01.csv.zdtmp.Zz9Yy8"}) {
        zd::test::writeFile(homeFile(QString::fromLatin1(stale)), "partial");
        const timeval old[2] = {{1, 0}, {1, 0}};
        ASSERT_EQ(::utimes(QFile::encodeName(homeFile(QString::fromLatin1(stale))).constData(), old), 0);
    }
    ASSERT_TRUE(QFile::rename(homeFile(QStringLiteral("opened")), homeFile(QStringLiteral("moved"))));
    ASSERT_TRUE(QFile::link(homeFile(QStringLiteral("other")), homeFile(QStringLiteral("opened"))));

    zd::writeFileAtomicallyAt(folder, "f.txt", QStringLiteral("f.txt"), "whole", 0640);
    ::close(folder);
    EXPECT_EQ(readFile(homeFile(QStringLiteral("moved/f.txt"))), QByteArray("whole"));
    EXPECT_EQ(fileMode(homeFile(QStringLiteral("moved/f.txt"))), 0640u);
    EXPECT_EQ(QDir(homeFile(QStringLiteral("moved"))).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              kept + QStringList{QStringLiteral("f.txt")});
    EXPECT_TRUE(QDir(homeFile(QStringLiteral("other"))).isEmpty());
}

TEST_F(FilesTest, StreamedAtomicWriteAppearsOnlyOnCommit)
{
    const QString path = homeFile(QStringLiteral("out.zip"));
    zd::writeFileAtomically(path, "old", 0644);
    {
        zd::AtomicFileWriter writer(path);
        writer.write("part one, ");
        EXPECT_EQ(writer.position(), 10);
        // Dropped without commit: the earlier file stays and the temporary file goes.
    }
    EXPECT_EQ(readFile(path), QByteArray("old"));
    {
        zd::AtomicFileWriter writer(path, 0644);
        writer.write("new ");
        writer.write("whole");
        writer.commit();
    }
    EXPECT_EQ(readFile(path), QByteArray("new whole"));
    EXPECT_EQ(fileMode(path), 0644u);
    EXPECT_EQ(QDir(home()).entryList(QStringList{QStringLiteral(".out.zip.*")}, QDir::Hidden | QDir::Files).size(), 0);
}

namespace {

// Gives the file the modified time of `ageSeconds` ago.
void age(const QString &file, qint64 ageSeconds)
{
    const qint64 when = QDateTime::currentSecsSinceEpoch() - ageSeconds;
    const timeval times[2] = {{static_cast<time_t>(when), 0}, {static_cast<time_t>(when), 0}};
    EXPECT_EQ(::utimes(QFile::encodeName(file).constData(), times), 0) << file.toStdString();
}

} // namespace

TEST_F(FilesTest, StaleTemporariesOfAnyTargetGoBeforeTheNextWriteInTheProgramsOwnFolder)
{
    // What killed writers leave in the folder, and what must stay.
    const QString path = homeFile(QStringLiteral("export.csv"));
    const auto make = [this](const char *name, qint64 ageSeconds) {
        const QString file = homeFile(QString::fromLatin1(name));
        zd::test::writeFile(file, "partial");
        age(file, ageSeconds);
        return file;
    };
    const struct {
        const char *name;
        qint64 age;
        bool removed;
    } cases[] = {
        {".export.csv.zdtmp.a1B2c3", 2 * 3600, true},
        {".export.csv.zdtmp.Zz9yy8", 3600 + 5, true},
        // A dated output of an earlier day, never written under that name again.
        {".ebay-export-2024-03-01.csv.zdtmp.Qx7k2P", 30 * 24 * 3600, true},
        {".x.zdtmp.0aA000", 2 * 3600, true},
        {".export.csv.zdtmp.fResh1", 60, false},                  // a writer that may still be at work
        {".ebay-export-2024-03-02.csv.zdtmp.Ab12Cd", 600, false}, // another target's writer at work
        // Names the writer never makes: a word, one kind of character, a wrong length or sign.
        {".notes.zdtmp.backup", 2 * 3600, false},
        {".export.csv.zdtmp.zzzzzz", 2 * 3600, false},
        {".export.csv.zdtmp.ABCDEF", 2 * 3600, false},
        {".x.zdtmp.000000", 2 * 3600, false},
        {".export.csv.zdtmp.Backup", 2 * 3600, false},
        {".export.csv.zdtmp.BACKUP1", 2 * 3600, false},
        {".export.csv.zdtmp.toolong1", 2 * 3600, false},
        {".export.csv.zdtmp.a1-2C3", 2 * 3600, false},
        {"..zdtmp.a1B2c3", 2 * 3600, false},                   // no target
        {".export.csv.old123", 2 * 3600, false},               // another program's file
        {"export.csv.zdtmp.a1B2c3", 2 * 3600, false},          // not hidden: not ours
        {"ebay-export-2024-03-01.csv", 30 * 24 * 3600, false}, // an output itself
    };
    for (const auto &c : cases)
        make(c.name, c.age);
    QDir().mkpath(homeFile(QStringLiteral(".export.csv.zdtmp.f0lDer")));
    // An old link of that form goes nowhere, nor does the file it points at.
    const QString target = make("linked.txt", 2 * 3600);
    const QString link = homeFile(QStringLiteral(".linked.txt.zdtmp.Lnk123"));
    ASSERT_TRUE(QFile::link(target, link));
    const timeval old[2] = {{static_cast<time_t>(QDateTime::currentSecsSinceEpoch() - 2 * 3600), 0},
                            {static_cast<time_t>(QDateTime::currentSecsSinceEpoch() - 2 * 3600), 0}};
    ASSERT_EQ(::lutimes(QFile::encodeName(link).constData(), old), 0);
    // A FIFO of that form is neither opened (it would block) nor removed.
    const QString fifo = homeFile(QStringLiteral(".export.csv.zdtmp.F1f0ab"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    age(fifo, 2 * 3600);

    // A write that does not sweep leaves them all.
    zd::writeFileAtomically(path, "first");
    for (const auto &c : cases)
        EXPECT_TRUE(QFileInfo::exists(homeFile(QString::fromLatin1(c.name)))) << c.name;

    zd::writeFileAtomically(path, "whole", 0644, zd::TemporarySweep::OwnFolder);
    EXPECT_EQ(readFile(path), QByteArray("whole"));
    for (const auto &c : cases)
        EXPECT_EQ(QFileInfo::exists(homeFile(QString::fromLatin1(c.name))), !c.removed) << c.name;
    EXPECT_TRUE(QFileInfo(homeFile(QStringLiteral(".export.csv.zdtmp.f0lDer"))).isDir());
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(readFile(target), QByteArray("partial"));
    EXPECT_TRUE(QFileInfo::exists(fifo));
}

// A writer at work holds its temporary however old its time (a long streaming write, a file
// given an old time): a sweep in another process or in this one leaves it. Once the writer is
// killed, its temporary is stale and goes.
TEST_F(FilesTest, ALiveWritersTemporaryStaysAKilledOnesGoes)
{
    const QString folder = homeFile(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const auto temporaries = [&](const QString &target) {
        return QDir(folder).entryList({QLatin1Char('.') + target + QStringLiteral(".zdtmp.*")},
                                      QDir::Files | QDir::Hidden | QDir::System);
    };
    const auto sweep = [&] {
        zd::writeFileAtomically(folder + QStringLiteral("/other.csv"), "x", 0644, zd::TemporarySweep::OwnFolder);
    };

    // A writer in this process, its temporary given a time of last month.
    {
        zd::AtomicFileWriter writer(folder + QStringLiteral("/stream.csv"), 0644, zd::TemporarySweep::OwnFolder);
        writer.write("header\n");
        const QStringList own = temporaries(QStringLiteral("stream.csv"));
        ASSERT_EQ(own.size(), 1);
        age(folder + QLatin1Char('/') + own[0], 30 * 24 * 3600);
        sweep();
        EXPECT_EQ(temporaries(QStringLiteral("stream.csv")), own);
        writer.write("rows\n");
        writer.commit();
    }
    EXPECT_EQ(readFile(folder + QStringLiteral("/stream.csv")), QByteArray("header\nrows\n"));

    // A writer in another process, then that process killed.
    QProcess child;
    child.setProgram(QStringLiteral(ZD_ATOMIC_WRITER_CHILD));
    child.setArguments({folder + QStringLiteral("/child.csv")});
    child.start();
    ASSERT_TRUE(child.waitForStarted());
    while (!child.canReadLine())
        ASSERT_TRUE(child.waitForReadyRead(120000)) << "the writer never said it was writing";
    EXPECT_EQ(child.readLine(), QByteArray("writing\n"));
    const QStringList theirs = temporaries(QStringLiteral("child.csv"));
    ASSERT_EQ(theirs.size(), 1);
    age(folder + QLatin1Char('/') + theirs[0], 2 * 3600);
    sweep();
    EXPECT_EQ(temporaries(QStringLiteral("child.csv")), theirs);

    child.kill();
    ASSERT_TRUE(child.waitForFinished(120000));
    EXPECT_EQ(temporaries(QStringLiteral("child.csv")), theirs); // nobody removed it: it was killed
    sweep();
    EXPECT_TRUE(temporaries(QStringLiteral("child.csv")).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/child.csv")));
}

TEST_F(FilesTest, ReadWholeFileNamesPathAndReason)
{
    const QString path = homeFile(QStringLiteral("data.bin"));
    QByteArray bytes(300000, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 7);
    zd::writeFileAtomically(path, bytes);
    EXPECT_EQ(zd::readWholeFile(path), bytes);
    try {
        zd::readWholeFile(homeFile(QStringLiteral("missing")));
        FAIL() << "no error";
    } catch (const zd::Error &e) {
        EXPECT_EQ(e.domain(), QStringLiteral("File"));
        EXPECT_EQ(e.code(), ENOENT);
        EXPECT_TRUE(e.description().startsWith(QStringLiteral("cannot open ") + homeFile(QStringLiteral("missing"))));
    }
    EXPECT_THROW(zd::readWholeFile(home()), zd::Error); // a folder
}

TEST_F(FilesTest, RequireDirMakesTheFolderOrSaysWhyNot)
{
    const QString folder = homeFile(QStringLiteral("a/b"));
    zd::Paths::requireDir(folder, 0700);
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_EQ(fileMode(folder), 0700u);
    zd::Paths::requireDir(folder); // already there

    zd::test::writeFile(homeFile(QStringLiteral("file")), "a file where a folder goes");
    try {
        zd::Paths::requireDir(homeFile(QStringLiteral("file/c")));
        FAIL() << "no error";
    } catch (const zd::Error &e) {
        EXPECT_EQ(e.domain(), QStringLiteral("File"));
        EXPECT_EQ(e.code(), ENOTDIR);
        EXPECT_TRUE(e.description().startsWith(QStringLiteral("cannot create the folder ") +
                                               homeFile(QStringLiteral("file/c")) + QStringLiteral(": ")));
    }
}

TEST_F(FilesTest, PathsFollowHome)
{
    EXPECT_EQ(zd::Paths::appDataDir(), home() + QStringLiteral("/Library/Application Support/Zadodeduv"));
    EXPECT_EQ(zd::Paths::inChromeDir(), home() + QStringLiteral("/.zadodeduv-in-chrome"));
    EXPECT_EQ(zd::Paths::dotZadodeduvDir(), home() + QStringLiteral("/.zadodeduv"));
    EXPECT_EQ(zd::Paths::downloadsDir(), home() + QStringLiteral("/Downloads/Zadodeduv"));
}

TEST_F(FilesTest, InstallDirUsesSettingWheneverPresentEvenEmpty)
{
    auto defaults = zd::UserDefaults::standard();
    EXPECT_EQ(zd::Paths::installDir(), home() + QStringLiteral("/projects/zadodeduv"));
    defaults.set(QStringLiteral("setup_install_dir"), QStringLiteral("/opt/shops"));
    EXPECT_EQ(zd::Paths::installDir(), QStringLiteral("/opt/shops"));
    defaults.set(QStringLiteral("setup_install_dir"), QString());
    EXPECT_EQ(zd::Paths::installDir(), QString());
    defaults.remove(QStringLiteral("setup_install_dir"));
    EXPECT_EQ(zd::Paths::installDir(), home() + QStringLiteral("/projects/zadodeduv"));
}

TEST_F(FilesTest, UserDefaultsArePrivateAndTyped)
{
    auto defaults = zd::UserDefaults::standard();
    EXPECT_FALSE(defaults.contains(QStringLiteral("rd_mode")));
    EXPECT_FALSE(defaults.boolean(QStringLiteral("rd_mode")));
    EXPECT_TRUE(defaults.boolean(QStringLiteral("rd_mode"), true));
    defaults.set(QStringLiteral("rd_mode"), true);
    defaults.set(QStringLiteral("inchrome_port"), 43118);
    defaults.set(QStringLiteral("llm_provider"), QStringLiteral("deepseek, or not"));
    EXPECT_EQ(fileMode(defaults.filePath()), 0600u);

    auto reread = zd::UserDefaults::standard();
    EXPECT_TRUE(reread.boolean(QStringLiteral("rd_mode")));
    EXPECT_EQ(reread.integer(QStringLiteral("inchrome_port")), 43118);
    EXPECT_EQ(reread.string(QStringLiteral("inchrome_port")), QStringLiteral("43118"));
    EXPECT_EQ(reread.string(QStringLiteral("llm_provider")), QStringLiteral("deepseek, or not"));
    EXPECT_FALSE(reread.integer(QStringLiteral("llm_provider")));
}
