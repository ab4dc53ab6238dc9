// The file tools on a real install directory in a temporary home, and where paths may go.
#include "ToolTestSupport.h"

#include "agent/FileTools.h"
#include "agent/ProjectPath.h"
#include "core/text/Text.h"
#include "support/TestPrinters.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

using zd::ProjectPath;
using zd::test::readFile;
using zd::test::writeFile;

namespace {

class FileTools : public zd::test::ToolTest {
protected:
    void SetUp() override
    {
        ToolTest::SetUp();
        zd::addFileTools(table);
    }
    QString call(const char *name, const QString &arguments) { return run(table, QString::fromUtf8(name), arguments); }

    zd::ToolTable table;
};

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
    EXPECT_TRUE(call("read_file", R"({"path":"wide.txt","offset":2})").startsWith(QStringLiteral("2\t")));
    EXPECT_TRUE(call("read_file", R"({"path":"missing.txt"})").startsWith(QStringLiteral("Error: ")));
    ASSERT_TRUE(QDir().mkpath(file("folder")));
    EXPECT_TRUE(call("read_file", R"({"path":"folder"})").startsWith(QStringLiteral("Error: ")));

    // The cut counts characters: 16,000 of them, each two UTF-16 units.
    QString line;
    for (int i = 0; i < 16000; ++i)
        line += QStringLiteral("e\u0301");
    writeFile(file("long.txt"), line.toUtf8() + "\nnext\n");
    const QString answer = call("read_file", R"({"path":"long.txt"})");
    EXPECT_EQ(answer,
              zd::text::graphemePrefix(QStringLiteral("1\t") + line, 15000) + QStringLiteral("\n... (truncated)"));
}

TEST_F(FileTools, WriteFileMakesFoldersAndWritesAtomically)
{
    EXPECT_EQ(call("write_file", R"({"path":"a/b/c.txt","content":"héllo 👋🏽"})"),
              QStringLiteral("Written: a/b/c.txt (7 chars)"));
    EXPECT_EQ(readFile(file("a/b/c.txt")), QByteArray("héllo 👋🏽"));

    // An existing file keeps its mode.
    writeFile(file("secret.env"), "old");
    ::chmod(QFile::encodeName(file("secret.env")).constData(), 0600);
    EXPECT_EQ(call("write_file", R"({"path":"secret.env","content":"new"})"),
              QStringLiteral("Written: secret.env (3 chars)"));
    EXPECT_EQ(zd::test::fileMode(file("secret.env")), 0600u);
    EXPECT_EQ(readFile(file("secret.env")), QByteArray("new"));

    // A final link is replaced, never followed out of the install directory.
    writeFile(homeFile("outside.txt"), "untouched");
    ASSERT_TRUE(QFile::link(homeFile("outside.txt"), file("link.txt")));
    EXPECT_EQ(call("write_file", R"({"path":"link.txt","content":"mine"})"),
              QStringLiteral("Written: link.txt (4 chars)"));
    EXPECT_FALSE(QFileInfo(file("link.txt")).isSymLink());
    EXPECT_EQ(readFile(homeFile("outside.txt")), QByteArray("untouched"));

    EXPECT_EQ(call("write_file", R"({"path":"x.txt"})"), QStringLiteral("Error: Missing params"));
    EXPECT_EQ(call("write_file", R"({"path":"../escape/x.txt","content":"x"})"),
              QStringLiteral("Error: Path outside project"));
    EXPECT_FALSE(QFile::exists(homeFile("escape")));
    ASSERT_TRUE(QDir().mkpath(file("dir")));
    EXPECT_TRUE(call("write_file", R"({"path":"dir","content":"x"})").startsWith(QStringLiteral("Error: ")));
    EXPECT_TRUE(QFileInfo(file("dir")).isDir());
}

TEST_F(FileTools, EditFileReplacesOneUniqueOccurrence)
{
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

    EXPECT_EQ(call("edit_file", R"({"path":"f.txt","old_text":"a = 1","new_text":"a = 100"})"),
              QStringLiteral("Edited: f.txt — replaced 5 chars with 7 chars"));
    EXPECT_EQ(readFile(file("f.txt")), QByteArray("\xEF\xBB\xBFlet a = 100;\nlet b = 1;\n"));
    EXPECT_EQ(zd::test::fileMode(file("f.txt")), 0640u);

    writeFile(file("latin1.txt"), "caf\xe9");
    EXPECT_TRUE(call("edit_file", R"({"path":"latin1.txt","old_text":"caf","new_text":"x"})")
                    .startsWith(QStringLiteral("Error: ")));
    EXPECT_EQ(readFile(file("latin1.txt")), QByteArray("caf\xe9"));
}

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

    EXPECT_EQ(call("multi_edit", R"({"edits":[]})"), QStringLiteral("0/0 edits applied:\n"));
    EXPECT_EQ(call("multi_edit", R"({"edits":[{"path":"f.txt","old_text":"done","new_text":"x"}, 3]})"),
              QStringLiteral("Error: Missing edits array"));
    EXPECT_EQ(call("multi_edit", R"({"edits":{}})"), QStringLiteral("Error: Missing edits array"));
    EXPECT_EQ(readFile(file("f.txt")), QByteArray("done"));
}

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
    EXPECT_EQ(ProjectPath::resolve(installDir, QStringLiteral("sub/../a.txt"), U::Read), file("a.txt"));
    EXPECT_EQ(ProjectPath::resolve(installDir, QString(), U::Read, true), installDir);
    // The path opened is the resolved text, so a ".." after a link never leads where the check
    // did not look.
    EXPECT_EQ(ProjectPath::resolve(installDir, QStringLiteral("linked/../outside.txt"), U::Read), file("outside.txt"));
    EXPECT_EQ(ProjectPath::resolve(installDir, QString::fromUtf16(u"a\0b", 3), U::Read), std::nullopt);

    // An install directory that is empty, "/" or a link to "/" accepts nothing.
    ASSERT_TRUE(QFile::link(QStringLiteral("/"), homeFile("root-link")));
    for (const QString &root : {QString(), QStringLiteral("/"), QStringLiteral("//"), homeFile("root-link")})
        EXPECT_EQ(ProjectPath::resolve(root, QStringLiteral("etc/passwd"), U::Read), std::nullopt)
            << root.toStdString();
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

} // namespace
