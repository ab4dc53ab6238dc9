#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace zd {

// Every file location of the program, derived from the home folder (HOME) at the moment of the
// call, so a test that points HOME elsewhere sees a whole fresh set of folders. The names are
// shared with the outside task scripts, which look for the same files.
class Paths {
public:
    static QString home();

    // ~/Library/Application Support/Zadodeduv: the store, secrets, markers, logs.
    static QString appDataDir();
    static QString appDataFile(const QString &name);
    static QString databaseFile(); // appDataDir()/zadodeduv.sqlite

    // ~/.zadodeduv: the user's conversations and task definitions.
    static QString dotZadodeduvDir();
    // ~/.zadodeduv-in-chrome: the browser bridge's pairing files.
    static QString inChromeDir();
    // ~/Downloads/Zadodeduv: listing files for the user.
    static QString downloadsDir();

    // The folder holding the Node.js task projects: the user setting "setup_install_dir"
    // whenever it holds a text (the empty text included), else ~/projects/zadodeduv.
    static QString installDir();

    // The folders of the program's bundled resources, in lookup order:
    // <dir of the executable>/resources, then <dir of the executable>/../share/zadodeduv (an
    // install to /usr/bin reads /usr/share/zadodeduv).
    static QStringList resourceDirs();
    // The first `dir/name` that exists (file or folder) among `dirs`; empty when none does.
    static QString findResource(const QString &name, const QStringList &dirs);

    // The settings file behind UserDefaults (under XDG_CONFIG_HOME, else ~/.config).
    static QString settingsFile();

    // Creates the folder with its parents; when `mode` is given, the folder (and only the last
    // component) gets exactly that mode even when it already existed. Returns false on failure.
    static bool ensureDir(const QString &path, std::optional<unsigned> mode = std::nullopt);
    // As ensureDir, but a failure throws zd::Error of domain "File": "cannot create the folder
    // <path>: <the system's text>".
    static void requireDir(const QString &path, std::optional<unsigned> mode = std::nullopt);
};

} // namespace zd
