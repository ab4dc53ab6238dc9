/*
 * Downloads an update package while hashing it, unpacks it beside the running program, and builds
 * the bash script that swaps the executables once the program has exited. download() streams the
 * HTTP body into an AtomicFileWriter and a Sha256 together, and commits the file only after both
 * the final status and the digest check pass. stage() unzips into a fresh private folder, finds
 * the executable with findProgram(), checks it with isElfFile() and marks it executable, removing
 * the folder on any failure. script() embeds every path through quoted() and expects the exiting
 * program's process id as its first argument.
 */
#include "updates/UpdateInstaller.h"

#include "core/Error.h"
#include "core/files/AtomicFile.h"
#include "core/text/Text.h"
#include "listings/xlsx/ZipArchive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <openssl/evp.h>
#include <sys/stat.h>

namespace zd {

namespace {

// All errors raised here share the domain and code 1, so only the text tells them apart, for
// example "HTTP 404".
Error installerError(const QString &text)
{
    return Error(QStringLiteral("UpdateInstaller"), 1, text);
}

// Accepts 200 through 299 inclusive: a 204 passes, while a 304 or any redirect status that reaches
// here is refused.
bool isSuccess(int status)
{
    return status >= 200 && status < 300;
}

// SHA-256 through libcrypto, which uses the processor's SHA instructions: about ten times
// QCryptographicHash's speed, and a 100 MB package is hashed while it streams in.
class Sha256 {
public:
    // Throws when the context cannot be allocated or SHA-256 cannot be initialised, so a
    // constructed object is ready for add().
    Sha256() : context_(EVP_MD_CTX_new())
    {
        if (!context_ || EVP_DigestInit_ex(context_, EVP_sha256(), nullptr) != 1)
            throw installerError(QStringLiteral("sha256 unavailable"));
    }
    ~Sha256() { EVP_MD_CTX_free(context_); }
    // Copying is deleted because the object owns the raw context and frees it in the destructor,
    // so a copy would free it twice.
    Sha256(const Sha256 &) = delete;
    Sha256 &operator=(const Sha256 &) = delete;

    // Feeds the bytes into the running digest. An empty view adds nothing.
    void add(QByteArrayView bytes)
    {
        if (EVP_DigestUpdate(context_, bytes.data(), static_cast<size_t>(bytes.size())) != 1)
            throw installerError(QStringLiteral("sha256 failed"));
    }

    // Lower-case hex.
    QString hex()
    {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        // Finalising ends the digest, so hex() is called once, after the last add(). For SHA-256
        // the length comes back as 32.
        if (EVP_DigestFinal_ex(context_, digest, &length) != 1)
            throw installerError(QStringLiteral("sha256 failed"));
        // toHex() gives two lower-case digits per byte, 64 characters in all, which download()
        // compares case-sensitively with the expected value.
        return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), length).toHex());
    }

private:
    EVP_MD_CTX *context_;
};

bool isElfFile(const QString &path)
{
    const QFileInfo info(path);
    // Symlinks and non-regular files are refused before opening. A folder that happens to carry
    // the program's name is one example.
    if (!info.isFile() || info.isSymLink())
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Compares the first four bytes with the ELF magic number. A file shorter than four bytes
    // returns fewer bytes and fails the comparison.
    return file.read(4) == QByteArrayLiteral("\x7f"
                                             "ELF");
}

// The executable at the top of the folder, else in the first of its folders (by name) that
// holds one.
QString findProgram(const QString &staging, const QString &name)
{
    const QString top = staging + QLatin1Char('/') + name;
    // exists() also accepts a folder of that name. stage() then rejects it through isElfFile().
    if (QFileInfo::exists(top))
        return top;
    // Folders are sorted by name, hidden ones included and symlinked ones skipped, and only one
    // level down is searched. With both a/ and b/ holding the program, a/ wins.
    const QStringList folders =
        QDir(staging).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks, QDir::Name);
    for (const QString &folder : folders) {
        const QString inner = staging + QLatin1Char('/') + folder + QLatin1Char('/') + name;
        if (QFileInfo::exists(inner))
            return inner;
    }
    // An empty string tells stage() that the archive lacks the program.
    return QString();
}

} // namespace

void UpdateInstaller::download(const HttpRequest &request, const QString &target, const QString &sha256,
                               std::stop_token stop, const std::function<void(qint64, qint64)> &progress)
{
    // Uses mode 0600 and TemporarySweep::OwnFolder. Per the header, the target takes its name only
    // at commit().
    AtomicFileWriter file(target, 0600, TemporarySweep::OwnFolder);
    Sha256 hash;
    // Zero means the size has not been read yet. After the first chunk it holds the Content-Length
    // or -1, so the header is parsed only once.
    qint64 total = 0;
    const HttpResponse response =
        HttpClient::send(request, stop, [&](const HttpResponseHead &head, QByteArrayView chunk) {
            // A non-2xx status throws on the first chunk, before any of an error page's body
            // reaches the file or the hash.
            if (!isSuccess(head.status))
                throw installerError(QStringLiteral("HTTP ") + QString::number(head.status));
            if (total == 0) {
                // "Content-Length: 1048576" gives a total of 1048576. A missing, malformed or zero
                // header gives -1, the "no announced size" value.
                const std::optional<qint64> length =
                    text::parseStrictInt(QString::fromLatin1(head.header("Content-Length")));
                total = length && *length > 0 ? *length : -1;
            }
            // Writing and hashing the same chunk together keeps the digest tied to exactly the
            // bytes in the file.
            file.write(chunk);
            hash.add(chunk);
            // position() is the count of bytes written so far, so halfway through a 1 MiB package
            // the callback gets (524288, 1048576).
            if (progress)
                progress(file.position(), total);
        });
    // The status is checked again here because a response with no body never runs the callback
    // above.
    if (!isSuccess(response.status))
        throw installerError(QStringLiteral("HTTP ") + QString::number(response.status));
    // The expected value must be lower-case hex. An upper-case value fails even when the bytes
    // match.
    if (hash.hex() != sha256)
        throw installerError(QStringLiteral("更新包校验失败 (sha256 不符)"));
    // Commit comes last and is reached only when both the status and the digest have passed.
    file.commit();
}

UpdateInstaller::Staged UpdateInstaller::stage(const QString &package, const QString &programFile)
{
    const QFileInfo program(programFile);
    Staged staged;
    // The folder sits beside the program so the script's moves stay on one file system. Eight
    // characters of a fresh UUID keep separate runs apart.
    staged.staging = program.absolutePath() + QStringLiteral("/Zadodeduv-extract-") + text::newUuid().left(8);
    // mkdir fails on an existing path, so an earlier folder is never reused. Mode 0700 keeps the
    // unpacked files private.
    if (::mkdir(QFile::encodeName(staged.staging).constData(), 0700) != 0)
        throwFileError(QStringLiteral("cannot create the folder"), staged.staging, errno);
    // From here on the folder exists, so every failure must remove it before rethrowing.
    try {
        ZipArchive::unzip(package, staged.staging);
        staged.program = findProgram(staged.staging, program.fileName());
        if (staged.program.isEmpty())
            throw installerError(QStringLiteral("更新包中没有 ") + program.fileName() + QStringLiteral(" 程序"));
        if (!isElfFile(staged.program))
            throw installerError(QStringLiteral("更新包中的 ") + program.fileName() +
                                 QStringLiteral(" 不是可执行程序"));
        // Mode 0755 lets the script start the staged file directly, whatever mode the archive gave
        // it.
        if (::chmod(QFile::encodeName(staged.program).constData(), 0755) != 0)
            throwFileError(QStringLiteral("cannot make executable"), staged.program, errno);
    } catch (...) {
        // The partial folder is removed and the original exception is rethrown unchanged, so a
        // failed stage leaves no folder behind.
        QDir(staged.staging).removeRecursively();
        throw;
    }
    return staged;
}

QString UpdateInstaller::quoted(const QString &text)
{
    QString out;
    // Each escaped character adds one to the length. Eight extra is only a starting allowance, and
    // the string grows beyond it when needed.
    out.reserve(text.size() + 8);
    for (const QChar c : text) {
        // These four characters keep a special meaning inside bash double quotes. For example,
        // a"b$c becomes a\"b\$c.
        if (c == QLatin1Char('\\') || c == QLatin1Char('"') || c == QLatin1Char('$') || c == QLatin1Char('`'))
            out += QLatin1Char('\\');
        out += c;
    }
    return out;
}

QString UpdateInstaller::script(const InstallerPaths &paths)
{
    // Every embedded path is wrapped as "…" after escaping, so spaces and quotes in a path stay
    // part of one word.
    const auto q = [](const QString &path) { return QLatin1Char('"') + quoted(path) + QLatin1Char('"'); };
    // Order matters here. Output goes to the log before anything runs, and set -x traces each
    // later command. The wait loop polls at most 60 times, 0.25 s apart (about 15 s), then moves
    // on to the swap even if the process still exists. Cleanup and the final relaunch come only
    // after both moves succeed.
    const QStringList lines{
        QStringLiteral("#!/bin/bash"),
        QStringLiteral("exec >> ") + q(paths.log) + QStringLiteral(" 2>&1"),
        QStringLiteral("echo \"=== Zadodeduv update $(date) ===\""),
        QStringLiteral("set -x"),
        QString(),
        QStringLiteral("PARENT_PID=$1"),
        QStringLiteral("echo \"Waiting for parent PID $PARENT_PID\""),
        QStringLiteral("for i in {1..60}; do"),
        QStringLiteral("  if ! kill -0 \"$PARENT_PID\" 2>/dev/null; then"),
        QStringLiteral("    echo \"Parent exited after $i iterations\""),
        QStringLiteral("    break"),
        QStringLiteral("  fi"),
        QStringLiteral("  sleep 0.25"),
        QStringLiteral("done"),
        QString(),
        QStringLiteral("PROGRAM=") + q(paths.program),
        QStringLiteral("PREVIOUS=") + q(paths.program + QStringLiteral(".previous")),
        QStringLiteral("STAGED=") + q(paths.staged),
        QString(),
        QStringLiteral("relaunch() {"),
        QStringLiteral("  echo \"Relaunching $PROGRAM\""),
        QStringLiteral("  setsid \"$PROGRAM\" </dev/null >/dev/null 2>&1 &"),
        QStringLiteral("}"),
        QString(),
        QStringLiteral("# Any failure leaves the old program in place and starts it again."),
        QStringLiteral("fail() {"),
        QStringLiteral("  echo \"ERROR: $1\""),
        QStringLiteral("  relaunch"),
        QStringLiteral("  exit 1"),
        QStringLiteral("}"),
        QString(),
        QStringLiteral("# Two renames on one file system: the program's path never holds a partial file."),
        QStringLiteral("if ! mv -f \"$PROGRAM\" \"$PREVIOUS\"; then"),
        QStringLiteral("  fail \"cannot move the old program aside\""),
        QStringLiteral("fi"),
        QStringLiteral("if ! mv -f \"$STAGED\" \"$PROGRAM\"; then"),
        QStringLiteral("  mv -f \"$PREVIOUS\" \"$PROGRAM\" || echo \"ERROR: cannot put the old program back\""),
        QStringLiteral("  fail \"cannot put the new program in place\""),
        QStringLiteral("fi"),
        QString(),
        QStringLiteral("rm -rf ") + q(paths.staging),
        QStringLiteral("rm -f ") + q(paths.package),
        QStringLiteral("rm -f ") + q(paths.script),
        QString(),
        QStringLiteral("relaunch"),
    };
    // The blank entries become blank lines, and the text ends without a final newline.
    return lines.join(QLatin1Char('\n'));
}

} // namespace zd
