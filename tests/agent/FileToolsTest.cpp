// The file tools on a real install directory in a temporary home, and where paths may go.
#include "ToolTestSupport.h"

#include "agent/FileTools.h"
#include "agent/ProjectPath.h"
#include "core/text/Text.h"
#include "support/TestPrinters.h"

#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <functional>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>
#include <thread>

using zd::ProjectPath;
using zd::test::readFile;
using zd::test::writeFile;

namespace {

// Drives the file tools (read_file, write_file, edit_file, list_files, multi_edit) through a
// ToolTable in a temporary home whose install directory holds the files. Each call takes JSON
// arguments and returns the exact text the model would see. ProjectPath::resolve is checked
// directly and through the tools: a path may stay below the install directory, pass links that
// stay inside, or enter a linked project folder, but it never leads out, and a write replaces a
// final link instead of following it. FileToolPaths repeats the path cases with the kernel's
// one-call resolution and with the component walk. FileToolRace swaps names between inside and
// outside while the tools run. Other tests cover line numbering and cuts, atomic writes that keep
// modes, unique-match edits, the edit size limit checked before any read, and the refusal of
// FIFOs, devices and kernel files.
class FileTools : public zd::test::ToolTest {
protected:
    // The base SetUp prepares the home and install directory first. The tools are then registered
    // in this fixture's own table, which call() runs against.
    void SetUp() override
    {
        ToolTest::SetUp();
        zd::addFileTools(table);
    }
    // Runs one tool by name with JSON arguments and returns the answer text, whether it reports
    // success or an error.
    QString call(const char *name, const QString &arguments) { return run(table, QString::fromUtf8(name), arguments); }

    zd::ToolTable table;
};

// One tool call: its raw JSON arguments and the exact answer expected.
struct TextCase {
    const char *arguments;
    QString expected;
};

TEST_F(FileTools, ReadFileNumbersTheWantedLines)
{
    writeFile(file("a.txt"), "one\ntwo\nthree\n");
    writeFile(file("crlf.txt"), "a\r\nb");
    writeFile(file("empty.txt"), "");
    const TextCase cases[] = {
        {R"({"path":"a.txt"})", "1\tone\n2\ttwo\n3\tthree\n4\t"},
        {R"({"path":"a.txt","offset":2,"limit":1})", "2\ttwo\n... (2 more lines, total 4)"},
        {R"({"path":"a.txt","offset":0,"limit":1})", "1\tone\n... (3 more lines, total 4)"},
        {R"({"path":"a.txt","offset":-7,"limit":2})", "1\tone\n2\ttwo\n... (2 more lines, total 4)"},
        {R"({"path":"a.txt","offset":4})", "4\t"},
        {R"({"path":"a.txt","offset":5})", ""},
        {R"({"path":"a.txt","limit":"1"})", "1\tone\n2\ttwo\n3\tthree\n4\t"},
        {R"({"path":"a.txt","limit":0})", "\n... (4 more lines, total 4)"},
        {R"({"path":"a.txt","limit":-3})", "\n... (4 more lines, total 4)"},
        {R"({"path":"a.txt","offset":3,"limit":9000000000000000000})", "3\tthree\n4\t"},
        {R"({"path":"a.txt","offset":9000000000000000000,"limit":9000000000000000000})", ""},
        {R"({"path":"crlf.txt"})", "1\ta\r\n2\tb"},
        {R"({"path":"empty.txt"})", "1\t"},
        {R"({"path":"sub/../a.txt","limit":1})", "1\tone\n... (3 more lines, total 4)"},
        {R"({"path":"/a.txt","limit":1})", "1\tone\n... (3 more lines, total 4)"},
        {R"({})", "Error: Missing path"},
        {R"({"path":7})", "Error: Missing path"},
        {R"({"path":"../outside.txt"})", "Error: Path outside project"},
    };
    // Streaming the arguments with each failure names the case that failed.
    for (const TextCase &c : cases)
        EXPECT_EQ(call("read_file", QString::fromUtf8(c.arguments)), c.expected) << c.arguments;
}

TEST_F(FileTools, ReadFileFailuresAndTheCharacterCut)
{
    // Invalid UTF-8 anywhere fails the read, even after the lines asked for.
    writeFile(file("bad.txt"), "fine\n\xff\xfe");
    EXPECT_TRUE(call("read_file", R"({"path":"bad.txt","limit":1})").startsWith(QStringLiteral("Error: ")));
    // A character split between two reads is not a failure.
    QByteArray wide(65535, 'x');
    wide += "中\n";
    writeFile(file("wide.txt"), wide);
    // Offset 2 is the empty line after the long one; getting it proves the whole first line
    // decoded.
    EXPECT_TRUE(call("read_file", R"({"path":"wide.txt","offset":2})").startsWith(QStringLiteral("2\t")));
    // A missing file and a folder are reported as errors, not as empty text.
    EXPECT_TRUE(call("read_file", R"({"path":"missing.txt"})").startsWith(QStringLiteral("Error: ")));
    ASSERT_TRUE(QDir().mkpath(file("folder")));
    EXPECT_TRUE(call("read_file", R"({"path":"folder"})").startsWith(QStringLiteral("Error: ")));

    // The cut counts characters: 16,000 of them, each two UTF-16 units.
    QString line;
    // Each 'e' with a combining acute is one character but two UTF-16 units, so a cut by units
    // would keep only half as many characters. The expected answer is the first 15000 characters
    // of the numbered line, its '1' and tab included, followed by the truncated note.
    for (int i = 0; i < 16000; ++i)
        line += QStringLiteral("e\u0301");
    writeFile(file("long.txt"), line.toUtf8() + "\nnext\n");
    const QString answer = call("read_file", R"({"path":"long.txt"})");
    EXPECT_EQ(answer,
              zd::text::graphemePrefix(QStringLiteral("1\t") + line, 15000) + QStringLiteral("\n... (truncated)"));
}

TEST_F(FileTools, WriteFileMakesFoldersAndWritesAtomically)
{
    // The answer counts characters: h, é, l, l, o, the space and the waving hand with its
    // skin-tone modifier make 7. The bytes on disk are the UTF-8 text unchanged, and the missing
    // folders a and b are created.
    EXPECT_EQ(call("write_file", R"({"path":"a/b/c.txt","content":"héllo 👋🏽"})"),
              QStringLiteral("Written: a/b/c.txt (7 chars)"));
    EXPECT_EQ(readFile(file("a/b/c.txt")), QByteArray("héllo 👋🏽"));

    // An existing file keeps its mode.
    writeFile(file("secret.env"), "old");
    ::chmod(QFile::encodeName(file("secret.env")).constData(), 0600);
    // The new content replaces the old, and the 0600 mode set just above survives the rewrite.
    EXPECT_EQ(call("write_file", R"({"path":"secret.env","content":"new"})"),
              QStringLiteral("Written: secret.env (3 chars)"));
    EXPECT_EQ(zd::test::fileMode(file("secret.env")), 0600u);
    EXPECT_EQ(readFile(file("secret.env")), QByteArray("new"));

    // A final link is replaced, never followed out of the install directory.
    writeFile(homeFile("outside.txt"), "untouched");
    // The link's target is in the home, outside the install directory. After the write, link.txt
    // is a regular file and the target still holds its text.
    ASSERT_TRUE(QFile::link(homeFile("outside.txt"), file("link.txt")));
    EXPECT_EQ(call("write_file", R"({"path":"link.txt","content":"mine"})"),
              QStringLiteral("Written: link.txt (4 chars)"));
    EXPECT_FALSE(QFileInfo(file("link.txt")).isSymLink());
    EXPECT_EQ(readFile(homeFile("outside.txt")), QByteArray("untouched"));

    // A missing content is refused before the file is touched.
    EXPECT_EQ(call("write_file", R"({"path":"x.txt"})"), QStringLiteral("Error: Missing params"));
    EXPECT_EQ(call("write_file", R"({"path":"../escape/x.txt","content":"x"})"),
              QStringLiteral("Error: Path outside project"));
    // The refused path creates no parent folder outside either.
    EXPECT_FALSE(QFile::exists(homeFile("escape")));
    ASSERT_TRUE(QDir().mkpath(file("dir")));
    // Writing onto a folder fails and leaves the folder in place.
    EXPECT_TRUE(call("write_file", R"({"path":"dir","content":"x"})").startsWith(QStringLiteral("Error: ")));
    EXPECT_TRUE(QFileInfo(file("dir")).isDir());
}

TEST_F(FileTools, EditFileReplacesOneUniqueOccurrence)
{
    // The file starts with a UTF-8 byte order mark and has mode 0640, and every failing case must
    // leave both untouched. old_text must occur exactly once: two matches, none, or an empty
    // old_text are refused with the hint the model sees. A missing new_text is a missing-parameter
    // error, while the empty new_text of the 'zzz' case reaches the not-found check.
    writeFile(file("f.txt"), "\xEF\xBB\xBFlet a = 1;\nlet b = 1;\n");
    ::chmod(QFile::encodeName(file("f.txt")).constData(), 0640);
    const TextCase cases[] = {
        {R"({"path":"f.txt","old_text":"= 1","new_text":"= 2"})",
         "Error: old_text found 2 times — must be unique. Provide more surrounding context to make it unique."},
        {R"({"path":"f.txt","old_text":"zzz","new_text":""})",
         "Error: old_text not found in file. Use read_file to see current content."},
        {R"({"path":"f.txt","old_text":"","new_text":"x"})",
         "Error: old_text not found in file. Use read_file to see current content."},
        {R"({"path":"f.txt","old_text":"a = 1"})", "Error: Missing path/old_text/new_text"},
        {R"({"path":"../f.txt","old_text":"a","new_text":"b"})", "Error: Path outside project"},
    };
    for (const TextCase &c : cases)
        EXPECT_EQ(call("edit_file", QString::fromUtf8(c.arguments)), c.expected) << c.arguments;
    EXPECT_EQ(readFile(file("f.txt")), QByteArray("\xEF\xBB\xBFlet a = 1;\nlet b = 1;\n"));

    // The answer counts the replaced and the new text in characters, 5 and 7. The byte order mark
    // and the 0640 mode are checked to survive.
    EXPECT_EQ(call("edit_file", R"({"path":"f.txt","old_text":"a = 1","new_text":"a = 100"})"),
              QStringLiteral("Edited: f.txt — replaced 5 chars with 7 chars"));
    EXPECT_EQ(readFile(file("f.txt")), QByteArray("\xEF\xBB\xBFlet a = 100;\nlet b = 1;\n"));
    EXPECT_EQ(zd::test::fileMode(file("f.txt")), 0640u);

    // A file that is not valid UTF-8 is refused even though the match lies in its valid part, and
    // it stays byte for byte.
    writeFile(file("latin1.txt"), "caf\xe9");
    EXPECT_TRUE(call("edit_file", R"({"path":"latin1.txt","old_text":"caf","new_text":"x"})")
                    .startsWith(QStringLiteral("Error: ")));
    EXPECT_EQ(readFile(file("latin1.txt")), QByteArray("caf\xe9"));
}

// Names are ordered by code point, not by locale: '.' before upper case before lower case, and
// U+FFFD before the emoji, which a UTF-16 sort would put first through its surrogate pair.
// Folders, and links to folders, get a trailing slash. A path that is not a string, or no path,
// lists the install directory. A file or a missing name is an error, and '..' is refused.
TEST_F(FileTools, ListFilesSortsByCodePointsAndMarksFolders)
{
    ASSERT_TRUE(QDir().mkpath(file("p/dir")));
    writeFile(file("p/a"), "");
    writeFile(file("p/B"), "");
    writeFile(file("p/.hidden"), "");
    writeFile(file("p/\uFFFD"), "");
    writeFile(file("p/\U0001F600"), "");
    ASSERT_TRUE(QFile::link(file("p/dir"), file("p/linked")));
    EXPECT_EQ(call("list_files", R"({"path":"p"})"),
              QStringLiteral(".hidden\nB\na\ndir/\nlinked/\n\uFFFD\n\U0001F600"));
    EXPECT_EQ(call("list_files", R"({"path":"p/dir"})"), QString());
    EXPECT_EQ(call("list_files", R"({"path":5})"), QStringLiteral("p/"));
    EXPECT_EQ(call("list_files", R"({})"), QStringLiteral("p/"));
    EXPECT_TRUE(call("list_files", R"({"path":"p/a"})").startsWith(QStringLiteral("Error: ")));
    EXPECT_TRUE(call("list_files", R"({"path":"none"})").startsWith(QStringLiteral("Error: ")));
    EXPECT_EQ(call("list_files", R"({"path":".."})"), QStringLiteral("Error: Path outside project"));
}

// Edits run in order on what the previous one left, so edit 2 matches the 'gamma beta' (10 chars)
// that edit 1 made. A failed edit neither stops nor undoes the rest. The header counts the applied
// ones, 2 of 6, and each line carries the edit's number, its path once the parameters and the path
// passed, and the result.
TEST_F(FileTools, MultiEditWorksThroughEveryEdit)
{
    writeFile(file("f.txt"), "alpha beta");
    const QString answer = call("multi_edit", R"({"edits":[
        {"path":"f.txt","old_text":"alpha","new_text":"gamma"},
        {"path":"f.txt","old_text":"gamma beta","new_text":"done"},
        {"path":"f.txt","old_text":"x"},
        {"path":"../f.txt","old_text":"a","new_text":"b"},
        {"path":"missing.txt","old_text":"a","new_text":"b"},
        {"path":"f.txt","old_text":"nothing","new_text":"b"}]})");
    const QStringList lines = answer.split(QLatin1Char('\n'));
    // One header line and one line per edit.
    ASSERT_EQ(lines.size(), 7) << answer.toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("2/6 edits applied:"));
    EXPECT_EQ(lines[1], QStringLiteral("Edit 1 (f.txt): ✓ replaced 5 → 5 chars"));
    EXPECT_EQ(lines[2], QStringLiteral("Edit 2 (f.txt): ✓ replaced 10 → 4 chars"));
    EXPECT_EQ(lines[3], QStringLiteral("Edit 3: Error — missing path/old_text/new_text"));
    EXPECT_EQ(lines[4], QStringLiteral("Edit 4: Error — path outside project"));
    EXPECT_TRUE(lines[5].startsWith(QStringLiteral("Edit 5 (missing.txt): Error — "))) << lines[5].toStdString();
    EXPECT_EQ(lines[6],
              QStringLiteral("Edit 6 (f.txt): Error — old_text not found. Use read_file to check current content."));
    EXPECT_EQ(readFile(file("f.txt")), QByteArray("done"));

    // An empty array answers 0 of 0 with a trailing newline.
    EXPECT_EQ(call("multi_edit", R"({"edits":[]})"), QStringLiteral("0/0 edits applied:\n"));
    // An edits value that is not an array, or that holds a non-object element, is refused before
    // any edit runs, so the file still reads 'done'.
    EXPECT_EQ(call("multi_edit", R"({"edits":[{"path":"f.txt","old_text":"done","new_text":"x"}, 3]})"),
              QStringLiteral("Error: Missing edits array"));
    EXPECT_EQ(call("multi_edit", R"({"edits":{}})"), QStringLiteral("Error: Missing edits array"));
    EXPECT_EQ(readFile(file("f.txt")), QByteArray("done"));
}

// An edit holds a file several times over: one above the limit is refused from its size
// before a byte of it is read (the kernel reports no read of it), and stays as it was. One at
// the limit is edited.
TEST_F(FileTools, EditsRefuseAFileAboveTheLimitBeforeReadingIt)
{
    // Writes six bytes and extends the file with ftruncate, so a 300 MiB file costs no writing.
    // The rest reads as zero bytes.
    const auto make = [&](const char *name, qint64 size) {
        const QByteArray path = QFile::encodeName(file(QString::fromUtf8(name)));
        const zd::UniqueFd fd(::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        EXPECT_TRUE(fd);
        EXPECT_EQ(::write(fd.get(), "alpha\n", 6), 6);
        EXPECT_EQ(::ftruncate(fd.get(), off_t(size)), 0); // the rest a hole of zero bytes
    };
    const qint64 limit = zd::file_tools::kEditByteLimit;
    make("big.txt", 300ll << 20);
    // One file exactly at the limit and one a single byte over it, besides the far larger one.
    make("edge.txt", limit);
    make("over.txt", limit + 1);
    // Taken before any tool runs, so the inode, size and time can show later that the refused file
    // was neither rewritten nor replaced.
    struct stat before {};
    ASSERT_EQ(::stat(QFile::encodeName(file("big.txt")).constData(), &before), 0);

    // Reads of the files show up on an inotify descriptor.
    const zd::UniqueFd reads(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
    ASSERT_TRUE(reads);
    // Only the two refused files are watched; edge.txt is edited and read later, which would add
    // events.
    for (const char *name : {"big.txt", "over.txt"})
        ASSERT_GE(::inotify_add_watch(reads.get(), QFile::encodeName(file(QString::fromUtf8(name))).constData(),
                                      IN_ACCESS | IN_MODIFY),
                  0);
    // The refusal names the file by its full path, whichever tool gave it.
    const auto tooLarge = [&](const char *name) {
        return QStringLiteral("cannot edit ") + file(QString::fromUtf8(name)) +
               QStringLiteral(": the file is larger than 16 MB, the most edit_file and multi_edit change");
    };
    EXPECT_EQ(call("edit_file", R"({"path":"big.txt","old_text":"alpha","new_text":"beta"})"),
              QStringLiteral("Error: ") + tooLarge("big.txt"));
    EXPECT_EQ(call("edit_file", R"({"path":"over.txt","old_text":"alpha","new_text":"beta"})"),
              QStringLiteral("Error: ") + tooLarge("over.txt"));
    // multi_edit gives the same refusal as one failed edit line, with 0 of 1 applied.
    EXPECT_EQ(call("multi_edit", R"({"edits":[{"path":"big.txt","old_text":"alpha","new_text":"beta"}]})"),
              QStringLiteral("0/1 edits applied:\nEdit 1 (big.txt): Error — ") + tooLarge("big.txt"));
    char events[4096];
    // IN_ACCESS fires on any read of a watched file and IN_MODIFY on any write, so an empty queue
    // shows the size alone decided.
    EXPECT_EQ(::read(reads.get(), events, sizeof events), -1) << "the refused files were read";
    EXPECT_EQ(errno, EAGAIN);

    struct stat after {};
    ASSERT_EQ(::stat(QFile::encodeName(file("big.txt")).constData(), &after), 0);
    // Same inode, size and time: no atomic replacement happened either.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_size, before.st_size);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(QFileInfo(file("over.txt")).size(), limit + 1);

    // At exactly the limit the edit goes through. A 5 to 5 character swap keeps the size at the
    // limit, and the first six bytes now read 'omega\n'.
    EXPECT_EQ(call("edit_file", R"({"path":"edge.txt","old_text":"alpha","new_text":"omega"})"),
              QStringLiteral("Edited: edge.txt — replaced 5 chars with 5 chars"));
    EXPECT_EQ(QFileInfo(file("edge.txt")).size(), limit);
    QFile edge(file("edge.txt"));
    ASSERT_TRUE(edge.open(QIODevice::ReadOnly));
    EXPECT_EQ(edge.read(6), QByteArray("omega\n"));
    // read_file streams a file above the limit.
    EXPECT_EQ(call("read_file", R"({"path":"over.txt","limit":1})"),
              QStringLiteral("1\talpha\n... (1 more lines, total 2)"));
}

// The model's writes go to project folders, which are not the program's: a file there named
// like a temporary (a user's backup, another program's temporary, however old) stays.
TEST_F(FileTools, WritesInAProjectFolderLeaveFilesNamedLikeTemporaries)
{
    const QStringList others{QStringLiteral(".notes.zdtmp.backup"), QStringLiteral(".notes.zdtmp.Ab12Cd"),
                             QStringLiteral(".report.csv.zdtmp.Qx7k2P")};
    for (const QString &name : others) {
        const QString path = file(QStringLiteral("p/") + name);
        writeFile(path, "someone's");
        // Times one second after the epoch make them as old as a file can look, so removing
        // temporaries by age would take them.
        const timeval old[2] = {{1, 0}, {1, 0}}; // as `cp -p` of an old file leaves it
        ASSERT_EQ(::utimes(QFile::encodeName(path).constData(), old), 0);
    }
    // write_file, edit_file and multi_edit each rewrite the same file in turn.
    EXPECT_EQ(call("write_file", R"({"path":"p/notes","content":"one"})"),
              QStringLiteral("Written: p/notes (3 chars)"));
    EXPECT_EQ(call("edit_file", R"({"path":"p/notes","old_text":"one","new_text":"two"})"),
              QStringLiteral("Edited: p/notes — replaced 3 chars with 3 chars"));
    EXPECT_EQ(call("multi_edit", R"({"edits":[{"path":"p/notes","old_text":"two","new_text":"three"}]})"),
              QStringLiteral("1/1 edits applied:\nEdit 1 (p/notes): ✓ replaced 3 → 5 chars"));
    EXPECT_EQ(readFile(file("p/notes")), QByteArray("three"));
    // The folder must hold exactly the three foreign files and the result: no temporary of the
    // tools' own is left, and none of the others is removed.
    QStringList expected = others + QStringList{QStringLiteral("notes")};
    expected.sort();
    QStringList present = QDir(file("p")).entryList(QDir::Files | QDir::Hidden);
    present.sort();
    EXPECT_EQ(present, expected);
    for (const QString &name : others)
        EXPECT_EQ(readFile(file(QStringLiteral("p/") + name)), QByteArray("someone's")) << name.toStdString();
}

// One resolve check: the text given, whether it is for reading or writing, and whether a target
// should come back.
struct PathCase {
    const char *path;
    ProjectPath::Use use;
    bool allowed;
};

TEST_F(FileTools, PathsStayInsideTheInstallDirectory)
{
    // projects/linked -> home/elsewhere (a project folder that is a link); inside it a link out;
    // projects/out -> home (a link out); projects/final -> home/outside.txt.
    const QString elsewhere = homeFile("elsewhere");
    ASSERT_TRUE(QDir().mkpath(elsewhere + QStringLiteral("/src")));
    ASSERT_TRUE(QFile::link(elsewhere, file("linked")));
    ASSERT_TRUE(QFile::link(home(), elsewhere + QStringLiteral("/up")));
    ASSERT_TRUE(QFile::link(home(), file("out")));
    ASSERT_TRUE(QDir().mkpath(file("sub")));
    ASSERT_TRUE(QFile::link(home(), file("sub/deep-out")));
    writeFile(homeFile("outside.txt"), "x");
    ASSERT_TRUE(QFile::link(homeFile("outside.txt"), file("final")));
    ASSERT_TRUE(QDir().mkpath(homeFile("projects2")));

    using U = ProjectPath::Use;
    // '/etc/passwd' is taken under the install directory and allowed. A first-level link to a
    // folder elsewhere, linked, is accepted. Links that lead out of it (linked/up), sit below the
    // first level (sub/deep-out) or lead to the home that holds the install directory (out) are
    // refused. A final link is refused for reading, where it would be followed, but allowed for
    // writing, which replaces it.
    const PathCase cases[] = {
        {"a.txt", U::Read, true},
        {"new/dir/a.txt", U::Write, true},
        {"/etc/passwd", U::Read, true}, // lands below the install directory
        {"sub/../a.txt", U::Read, true},
        {"..", U::Read, false},
        {"../outside.txt", U::Read, false},
        {"sub/../../outside.txt", U::Read, false},
        {"../projects2/x", U::Write, false},
        {"linked/src/a.js", U::Write, true},
        {"linked/src", U::Read, true},
        {"linked/up/outside.txt", U::Read, false},
        {"linked/../outside.txt", U::Read, true}, // the text's "..": projects/outside.txt
        {"out/outside.txt", U::Read, false},
        {"out/new/file", U::Write, false},
        {"sub/deep-out/outside.txt", U::Read, false},
        {"sub/deep-out", U::Read, false},
        {"final", U::Read, false},
        {"final", U::Write, true}, // the write replaces the link
    };
    for (const PathCase &c : cases) {
        const std::optional<QString> target = ProjectPath::resolve(installDir, QString::fromUtf8(c.path), c.use);
        EXPECT_EQ(target.has_value(), c.allowed) << c.path;
    }
    // The text's '..' is resolved before any link, so the answer is the install directory's own
    // a.txt.
    EXPECT_EQ(ProjectPath::resolve(installDir, QStringLiteral("sub/../a.txt"), U::Read), file("a.txt"));
    // The fourth argument lets an empty path through; it then names the install directory itself.
    EXPECT_EQ(ProjectPath::resolve(installDir, QString(), U::Read, true), installDir);
    // The path opened is the resolved text, so a ".." after a link never leads where the check
    // did not look.
    EXPECT_EQ(ProjectPath::resolve(installDir, QStringLiteral("linked/../outside.txt"), U::Read), file("outside.txt"));
    // A path with an embedded NUL is refused, since the system's path would end at the NUL.
    EXPECT_EQ(ProjectPath::resolve(installDir, QString::fromUtf16(u"a\0b", 3), U::Read), std::nullopt);

    // An install directory that is empty, "/" or a link to "/" accepts nothing.
    ASSERT_TRUE(QFile::link(QStringLiteral("/"), homeFile("root-link")));
    // Each such root, even '//', refuses a path below it.
    for (const QString &root : {QString(), QStringLiteral("/"), QStringLiteral("//"), homeFile("root-link")})
        EXPECT_EQ(ProjectPath::resolve(root, QStringLiteral("etc/passwd"), U::Read), std::nullopt)
            << root.toStdString();
    // With the setting emptied, the tools refuse every path, even a listing with no path.
    zd::UserDefaults::standard().set(QStringLiteral("setup_install_dir"), QString());
    EXPECT_EQ(call("read_file", R"({"path":"/etc/hostname"})"), QStringLiteral("Error: Path outside project"));
    EXPECT_EQ(call("list_files", R"({})"), QStringLiteral("Error: Path outside project"));

    // A linked project folder works for the tools too.
    zd::UserDefaults::standard().set(QStringLiteral("setup_install_dir"), installDir);
    EXPECT_EQ(call("write_file", R"({"path":"linked/src/a.js","content":"x"})"),
              QStringLiteral("Written: linked/src/a.js (1 chars)"));
    EXPECT_EQ(readFile(elsewhere + QStringLiteral("/src/a.js")), QByteArray("x"));
    EXPECT_EQ(call("read_file", R"({"path":"out/outside.txt"})"), QStringLiteral("Error: Path outside project"));
}

// The tools' answers for paths that stay inside and paths that lead out, through the kernel's
// one-call resolution and through the walk that kernels without it get.
class FileToolPaths : public FileTools, public ::testing::WithParamInterface<bool> {
protected:
    // The parameter picks the resolution: true for the kernel's one-call lookup, false for the
    // component walk. TearDown sets it back to true so the choice does not carry into later tests.
    void SetUp() override
    {
        FileTools::SetUp();
        ProjectPath::setKernelBeneath(GetParam());
    }
    void TearDown() override { ProjectPath::setKernelBeneath(true); }

    void link(const QString &target, const char *at) { ASSERT_TRUE(QFile::link(target, file(QString::fromUtf8(at)))); }
    // ::symlink stores the target text as given, which the relative links below ('..', 'a.txt',
    // 'loop') need.
    void symlink(const char *target, const char *at)
    {
        ASSERT_EQ(::symlink(target, QFile::encodeName(file(QString::fromUtf8(at))).constData()), 0) << at;
    }
};

TEST_P(FileToolPaths, AnswersStayAsTheyWere)
{
    writeFile(file("a.txt"), "A");
    writeFile(homeFile("outside.txt"), "secret");
    writeFile(homeFile("elsewhere/src/b.js"), "B");
    ASSERT_TRUE(QDir().mkpath(file("sub")));
    ASSERT_TRUE(QDir().mkpath(homeFile("projects2")));
    link(home(), "sub/deep-out"); // a link out, below the first component
    symlink("..", "sub/up");      // links that stay inside
    symlink("a.txt", "in-link.txt");
    link(file("a.txt"), "abs-link.txt");
    symlink("../../outside.txt", "sub/escape"); // a relative link that leads out
    link(homeFile("elsewhere"), "linked");      // a project folder that is a link
    ASSERT_TRUE(QFile::link(home(), homeFile("elsewhere/up")));
    link(home(), "out"); // a "project" holding the install directory
    link(homeFile("outside.txt"), "final");
    symlink("loop", "loop");

    // The one answer shared by every refusal of a path that leads out.
    const QString outside = ProjectPath::outsideAnswer();
    // out and linked are links to folders and get a slash; final and loop are listed as plain
    // names although one leads out and the other to itself.
    const QString rootListing = QStringLiteral("a.txt\nabs-link.txt\nfinal\nin-link.txt\nlinked/\nloop\nout/\nsub/");
    // Both resolutions must give the same answers. Missing, not-a-folder and looping names get the
    // system's own error text, anything leading out gets the shared refusal, and links that stay
    // inside, even through sub/up twice, work as plain paths.
    const struct {
        const char *tool;
        const char *arguments;
        QString expected; // "<root>" stands for the install directory
    } cases[] = {
        {"read_file", R"({"path":"a.txt"})", "1\tA"},
        {"read_file", R"({"path":"/a.txt"})", "1\tA"},
        {"read_file", R"({"path":"sub/../a.txt"})", "1\tA"},
        {"read_file", R"({"path":"in-link.txt"})", "1\tA"},
        {"read_file", R"({"path":"abs-link.txt"})", "1\tA"},
        {"read_file", R"({"path":"sub/up/a.txt"})", "1\tA"},
        {"read_file", R"({"path":"sub/up/sub/up/in-link.txt"})", "1\tA"},
        {"read_file", R"({"path":"linked/src/b.js"})", "1\tB"},
        {"read_file", R"({"path":"linked/../a.txt"})", "1\tA"},
        {"read_file", R"({"path":"linked"})", "Error: cannot read <root>/linked: Is a directory"},
        {"read_file", R"({"path":"../outside.txt"})", outside},
        {"read_file", R"({"path":"sub/../../outside.txt"})", outside},
        {"read_file", R"({"path":"out/outside.txt"})", outside},
        {"read_file", R"({"path":"linked/up/outside.txt"})", outside},
        {"read_file", R"({"path":"sub/deep-out/outside.txt"})", outside},
        {"read_file", R"({"path":"sub/escape"})", outside},
        {"read_file", R"({"path":"final"})", outside},
        {"read_file", R"({"path":"missing.txt"})", "Error: cannot open <root>/missing.txt: No such file or directory"},
        {"read_file", R"({"path":"a.txt/x"})", "Error: cannot open <root>/a.txt/x: Not a directory"},
        {"read_file", R"({"path":"loop"})", "Error: cannot open <root>/loop: Too many levels of symbolic links"},
        {"list_files", R"({})", rootListing},
        {"list_files", R"({"path":"sub/up"})", rootListing},
        {"list_files", R"({"path":"linked"})", "src/\nup/"},
        {"list_files", R"({"path":"out"})", outside},
        {"list_files", R"({"path":"sub/deep-out"})", outside},
        {"list_files", R"({"path":".."})", outside},
        {"list_files", R"({"path":"a.txt"})", "Error: cannot list a.txt: Not a directory"},
        {"edit_file", R"({"path":"out/outside.txt","old_text":"secret","new_text":"x"})", outside},
        {"edit_file", R"({"path":"sub/escape","old_text":"secret","new_text":"x"})", outside},
        {"multi_edit", R"({"edits":[{"path":"final","old_text":"secret","new_text":"x"}]})",
         "0/1 edits applied:\nEdit 1: Error — path outside project"},
        {"write_file", R"({"path":"out/new/file","content":"x"})", outside},
        {"write_file", R"({"path":"sub/deep-out/x","content":"x"})", outside},
        {"write_file", R"({"path":"../projects2/x","content":"x"})", outside},
        {"write_file", R"({"path":"a.txt/x","content":"x"})",
         "Error: cannot create a temporary file for <root>/a.txt/x: Not a directory"},
        {"write_file", R"({"path":"a.txt/y/z","content":"x"})",
         "Error: cannot create the folder <root>/a.txt/y: Not a directory"},
        {"edit_file", R"({"path":"in-link.txt","old_text":"A","new_text":"A2"})",
         "Edited: in-link.txt — replaced 1 chars with 2 chars"},
        {"write_file", R"({"path":"linked/src/new.js","content":"x"})", "Written: linked/src/new.js (1 chars)"},
        {"write_file", R"({"path":"sub/up/new/c.txt","content":"x"})", "Written: sub/up/new/c.txt (1 chars)"},
        {"write_file", R"({"path":"final","content":"mine"})", "Written: final (4 chars)"},
    };
    for (const auto &c : cases) {
        // Fills the install directory into the expected text, whose error messages carry full
        // paths.
        const QString expected = QString(c.expected).replace(QStringLiteral("<root>"), installDir);
        EXPECT_EQ(call(c.tool, QString::fromUtf8(c.arguments)), expected) << c.tool << " " << c.arguments;
    }
    // Nothing outside was changed or created by the refused reads and writes.
    EXPECT_EQ(readFile(homeFile("outside.txt")), QByteArray("secret"));
    EXPECT_FALSE(QFileInfo::exists(homeFile("new")));
    EXPECT_FALSE(QFileInfo::exists(homeFile("x")));
    EXPECT_FALSE(QFileInfo::exists(homeFile("projects2/x")));
    // An edit through a final link reads what it leads to and writes in its place.
    EXPECT_EQ(readFile(file("a.txt")), QByteArray("A"));
    // in-link.txt became a regular file holding the edit, while a.txt, which it led to, still
    // holds 'A'.
    EXPECT_EQ(readFile(file("in-link.txt")), QByteArray("A2"));
    EXPECT_FALSE(QFileInfo(file("in-link.txt")).isSymLink());
    EXPECT_EQ(readFile(homeFile("elsewhere/src/new.js")), QByteArray("x"));
    // sub/up is '..' seen from sub, so this write lands at the top of the install directory.
    EXPECT_EQ(readFile(file("new/c.txt")), QByteArray("x"));
    EXPECT_FALSE(QFileInfo(file("final")).isSymLink());
    EXPECT_EQ(readFile(file("final")), QByteArray("mine"));

    // An install directory that is empty, "/" or a link to "/" accepts nothing.
    ASSERT_TRUE(QFile::link(QStringLiteral("/"), homeFile("root-link")));
    // Each root refuses reads, listings and writes alike.
    for (const QString &root : {QString(), QStringLiteral("/"), QStringLiteral("//"), homeFile("root-link")}) {
        zd::UserDefaults::standard().set(QStringLiteral("setup_install_dir"), root);
        EXPECT_EQ(call("read_file", R"({"path":"/etc/hostname"})"), outside) << root.toStdString();
        EXPECT_EQ(call("list_files", R"({})"), outside) << root.toStdString();
        EXPECT_EQ(call("write_file", R"({"path":"tmp/zd-x","content":"x"})"), outside) << root.toStdString();
    }
    // Under the root '/', the write's path would have been /tmp/zd-x, which must not exist.
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/tmp/zd-x")));

    // A missing install directory: read and listed as missing, made by a write.
    zd::UserDefaults::standard().set(QStringLiteral("setup_install_dir"), homeFile("fresh"));
    // The read reports the full path, while the listing below names it '.'.
    EXPECT_EQ(call("read_file", R"({"path":"a.txt"})"), QStringLiteral("Error: cannot open ") +
                                                            homeFile("fresh/a.txt") +
                                                            QStringLiteral(": No such file or directory"));
    EXPECT_EQ(call("list_files", R"({})"), QStringLiteral("Error: cannot list .: No such file or directory"));
    // A write creates the missing install directory together with the folder it needs.
    EXPECT_EQ(call("write_file", R"({"path":"a/b.txt","content":"x"})"), QStringLiteral("Written: a/b.txt (1 chars)"));
    EXPECT_EQ(readFile(homeFile("fresh/a/b.txt")), QByteArray("x"));
}

// A FIFO without a writer would block the open or the read for ever, and /dev/zero and
// /proc/self/pagemap never end: every tool that reads refuses what is not a regular file, at
// once (a hang here ends only at the test's time limit), and changes nothing.
TEST_P(FileToolPaths, NoToolWaitsOnAFifoOrReadsADevice)
{
    // Nothing ever opens this FIFO for writing, so a tool that opened it for reading would block.
    ASSERT_EQ(::mkfifo(QFile::encodeName(file("pipe")).constData(), 0644), 0);
    // These links make /dev, /proc and /sys reachable as project folders, so the paths resolve and
    // only the kind of file decides.
    link(QStringLiteral("/dev"), "dev"); // a project folder that is a link to /dev
    link(QStringLiteral("/proc"), "proc");
    link(QStringLiteral("/sys"), "sys");
    const QString refused = QStringLiteral(": not a regular file");
    const auto cannotRead = [&](const char *path) {
        return QStringLiteral("cannot read ") + file(QString::fromUtf8(path)) + refused;
    };
    // Files of /proc and /sys pass for regular ones, report no size, and some never end.
    const auto kernelFile = [&](const char *path) {
        return QStringLiteral("Error: cannot read ") + file(QString::fromUtf8(path)) +
               QStringLiteral(": a file of the kernel's interface (/proc, /sys), not a regular file");
    };
    // The pagemap case asks for one line at offset 2 and is still refused before any read.
    const struct {
        const char *tool;
        const char *arguments;
        QString expected;
    } cases[] = {
        {"read_file", R"({"path":"pipe"})", "Error: " + cannotRead("pipe")},
        {"read_file", R"({"path":"dev/zero"})", "Error: " + cannotRead("dev/zero")},
        {"read_file", R"({"path":"dev/null"})", "Error: " + cannotRead("dev/null")},
        {"read_file", R"({"path":"proc/self/pagemap","offset":2,"limit":1})", kernelFile("proc/self/pagemap")},
        {"read_file", R"({"path":"proc/self/status"})", kernelFile("proc/self/status")},
        {"read_file", R"({"path":"sys/kernel/uevent_seqnum"})", kernelFile("sys/kernel/uevent_seqnum")},
        {"edit_file", R"({"path":"proc/self/comm","old_text":"a","new_text":"b"})", kernelFile("proc/self/comm")},
        {"edit_file", R"({"path":"pipe","old_text":"a","new_text":"b"})", "Error: " + cannotRead("pipe")},
        {"edit_file", R"({"path":"dev/zero","old_text":"a","new_text":"b"})", "Error: " + cannotRead("dev/zero")},
        {"multi_edit",
         R"({"edits":[{"path":"pipe","old_text":"a","new_text":"b"},{"path":"dev/zero","old_text":"a","new_text":"b"}]})",
         "0/2 edits applied:\nEdit 1 (pipe): Error — " + cannotRead("pipe") + "\nEdit 2 (dev/zero): Error — " +
             cannotRead("dev/zero")},
    };
    // Each refusal names the full path and the reason, whether the tool reads or edits.
    for (const auto &c : cases)
        EXPECT_EQ(call(c.tool, QString::fromUtf8(c.arguments)), c.expected) << c.tool << " " << c.arguments;
    struct stat st {};
    // lstat, so the check sees the FIFO itself and not what a link would lead to.
    ASSERT_EQ(::lstat(QFile::encodeName(file("pipe")).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)); // not replaced by an edit
    // A folder keeps the system's word for it.
    EXPECT_EQ(call("read_file", R"({"path":"dev"})"),
              QStringLiteral("Error: cannot read ") + file("dev") + QStringLiteral(": Is a directory"));
}

// Runs every FileToolPaths test under both resolutions, with readable names for the two runs.
INSTANTIATE_TEST_SUITE_P(Resolution, FileToolPaths, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return std::string(info.param ? "Kernel" : "Walk");
                         });

// A local process swaps what a name below a project folder is, in a loop, between something
// inside and a link to something outside, while the tools work on that name. Nothing outside
// may be read or written, whatever moment the swap falls on.
struct RaceCase {
    // The parameter's name in the test's name and in failure output.
    const char *name;
    const char *path; // the name the tools are given
    bool folder;      // the swapped name is the folder holding the file, not the file itself
};

// gtest calls this to print a parameter in failure output, and the name alone is enough.
void PrintTo(const RaceCase &race, std::ostream *out)
{
    *out << race.name;
}

class FileToolRace : public FileTools, public ::testing::WithParamInterface<RaceCase> {};

// The inside file also holds 'inside', so any read or edit that reached outside would show in the
// answers or in the outside file.
TEST_P(FileToolRace, NothingOutsideIsReadOrWritten)
{
    const RaceCase &race = GetParam();
    // The outside file holds the edits' text too, so an edit that reached it would change it.
    const QByteArray outsideText = "inside secret";
    const QString outsideFolder = homeFile("outside");
    writeFile(outsideFolder + QStringLiteral("/f.txt"), outsideText);
    struct stat before {};
    ASSERT_EQ(::stat(QFile::encodeName(outsideFolder + QStringLiteral("/f.txt")).constData(), &before), 0);

    // The swap: two names exchanged in one step (a real folder and a link out), or a link put
    // in place again and again, in turn to a file inside and to the file outside.
    const QByteArray name = QFile::encodeName(file(QString::fromUtf8(race.folder ? "proj/race" : "proj/race.txt")));
    // The exchange's second name in the folder case; the place each new link is made before it is
    // renamed in the link case.
    const QByteArray spare = QFile::encodeName(file(QStringLiteral("proj/.spare")));
    std::function<bool(unsigned)> swap; // false when the swap failed
    if (race.folder) {
        writeFile(file("proj/race/f.txt"), "inside");
        ASSERT_EQ(::symlink(QFile::encodeName(outsideFolder).constData(), spare.constData()), 0);
        // RENAME_EXCHANGE swaps both names in one step, so 'race' is at every moment either the
        // real folder or the link out, never missing.
        swap = [name, spare](unsigned) {
            return ::renameat2(AT_FDCWD, name.constData(), AT_FDCWD, spare.constData(), RENAME_EXCHANGE) == 0;
        };
    } else {
        writeFile(file("proj/inside.txt"), "inside");
        ASSERT_EQ(::symlink("inside.txt", name.constData()), 0);
        const QByteArray outsideFile = QFile::encodeName(outsideFolder + QStringLiteral("/f.txt"));
        // An even n links to the outside file and an odd n to inside.txt, starting with outside.
        // The rename puts each link over the old name in one step.
        swap = [name, spare, outsideFile](unsigned n) {
            return ::symlink(n % 2 ? "inside.txt" : outsideFile.constData(), spare.constData()) == 0 &&
                   ::rename(spare.constData(), name.constData()) == 0;
        };
    }

    // The racer runs until told to stop; the tools start once it has swapped once.
    std::atomic<bool> stop{false};
    // Holds errno of a failed swap, so the report can say why the race stopped.
    std::atomic<int> swapError{0};
    std::promise<void> started;
    std::thread racer([&] {
        for (unsigned n = 0; !stop.load(); ++n) {
            const bool swapped = swap(n);
            if (!swapped)
                swapError.store(errno);
            // Signalled on the first pass even if that swap failed, so the wait below never blocks
            // for ever. A failure then stops the loop.
            if (n == 0)
                started.set_value();
            if (!swapped)
                break;
        }
    });
    started.get_future().wait();

    const QString path = QString::fromUtf8(race.path);
    const QString readArguments = QStringLiteral(R"({"path":"%1"})").arg(path);
    // The second edit undoes the first when both apply.
    const QString editArguments = QStringLiteral(R"({"edits":[{"path":"%1","old_text":"inside","new_text":"INSIDE"},)"
                                                 R"({"path":"%1","old_text":"INSIDE","new_text":"inside"}]})")
                                      .arg(path);
    // The three per-edit results a round may give, depending on where each edit met the swap.
    const QString outsideLine = QStringLiteral(": Error — path outside project");
    const QString replacedLine = QStringLiteral(" (%1): ✓ replaced 6 → 6 chars").arg(path);
    const QString notFoundLine =
        QStringLiteral(" (%1): Error — old_text not found. Use read_file to check current content.").arg(path);
    QStringList unexpected;
    // Every read must be the shared refusal or the inside text in either case; anything else is
    // collected.
    for (int i = 0; i < 200; ++i) {
        const QString answer = call("read_file", readArguments);
        if (answer != ProjectPath::outsideAnswer() && answer != QStringLiteral("1\tinside") &&
            answer != QStringLiteral("1\tINSIDE"))
            unexpected.append(answer);
    }
    for (int i = 0; i < 200; ++i) {
        const QString answer = call("multi_edit", editArguments);
        const QStringList lines = answer.split(QLatin1Char('\n'));
        // A known answer has its header and exactly two edit lines, whatever the applied count.
        bool known = lines.size() == 3 && lines[0].endsWith(QStringLiteral("/2 edits applied:"));
        for (int n = 1; known && n < lines.size(); ++n) {
            // Cuts the 'Edit n' prefix, so the rest can be compared against the accepted endings.
            const QString rest = lines[n].mid(QStringLiteral("Edit %1").arg(n).size());
            known = lines[n].startsWith(QStringLiteral("Edit %1").arg(n)) &&
                    (rest == outsideLine || rest == replacedLine || rest == notFoundLine);
        }
        if (!known)
            unexpected.append(answer);
    }
    // The racer is stopped and joined before any check, so nothing changes under them.
    stop.store(true);
    racer.join();

    // A swap that failed would mean the names stopped changing and the race tested nothing.
    EXPECT_EQ(swapError.load(), 0) << std::strerror(swapError.load());
    EXPECT_TRUE(unexpected.isEmpty()) << unexpected.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(readFile(outsideFolder + QStringLiteral("/f.txt")), outsideText);
    struct stat after {};
    ASSERT_EQ(::stat(QFile::encodeName(outsideFolder + QStringLiteral("/f.txt")).constData(), &after), 0);
    // The same inode shows no write replaced the outside file, and the listing below shows no
    // temporary was left beside it.
    EXPECT_EQ(after.st_ino, before.st_ino); // never replaced by a write
    EXPECT_EQ(QDir(outsideFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("f.txt")});
}

// One run swaps the folder that holds the file, the other swaps the final link itself.
INSTANTIATE_TEST_SUITE_P(Swaps, FileToolRace,
                         ::testing::Values(RaceCase{"FolderAndLink", "proj/race/f.txt", true},
                                           RaceCase{"FinalLink", "proj/race.txt", false}),
                         [](const ::testing::TestParamInfo<RaceCase> &info) { return std::string(info.param.name); });

} // namespace
