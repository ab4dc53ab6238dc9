#pragma once

#include "bridge/Platform.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

namespace zd {

// What the built-in model's fixed rules make of a chat message: one action that needs no model.
struct ZadodeduvMacroMatch {
    // Open a back-office page in the seller's browser and read it.
    struct PlatformGo {
        Platform platform;
        PlatformTask task;
        bool operator==(const PlatformGo &) const = default;
    };
    // Run one counting statement on the research database and answer with the number.
    struct DatabaseCount {
        QString label; // what is counted, in Chinese
        QString sql;
        bool operator==(const DatabaseCount &) const = default;
    };
    // Generate a listing file with a task script and take the seller to the upload page.
    struct PostListings {
        Platform platform;
        QString generatorTaskName;
        PlatformTask uploadTask;
        bool operator==(const PostListings &) const = default;
    };
    // Answer with a fixed text.
    struct StaticAnswer {
        QString text;
        bool operator==(const StaticAnswer &) const = default;
    };
    // Run the task macro registered under that id.
    struct RunTask {
        QString taskName;
        bool operator==(const RunTask &) const = default;
    };
    // Answer with the size of the reference catalogue.
    struct CatalogCount {
        bool operator==(const CatalogCount &) const = default;
    };

    std::variant<PlatformGo, DatabaseCount, PostListings, StaticAnswer, RunTask, CatalogCount> action;

    // "platformGo:<platform>:<task>", "databaseCount", "postListings:<platform>", "staticAnswer",
    // "runTask:<task>" or "catalogCount": the benchmark's label and the turn record's route label.
    QString kindLabel() const;

    bool operator==(const ZadodeduvMacroMatch &) const = default;
};

// The action the first rule claims for the message, or nothing (the model answers). A pure
// function of its arguments: ordered keyword rules over the lower-cased text, with "亚马逊"
// read as "amazon". `lang` only picks the wording of the fixed answers: "zh" Chinese, any
// other value English. Any text is accepted; safe from any thread.
std::optional<ZadodeduvMacroMatch> zadodeduvMiniMacroMatch(const QString &text, const QString &lang);

// Every word of the router's tables (gate words, phrases, counting, platform and page words),
// for measuring the router against one pass over them all.
QStringList intentRouterWords();

// Chinese text that arrived as UTF-8 bytes read in a single-byte encoding (Mac OS Roman,
// ISO Latin-1 or Windows-1252, tried in that order) comes back repaired: the first encoding
// that turns the text back into its bytes, whose bytes are valid UTF-8 and whose reading holds
// a CJK ideograph (U+4E00 to U+9FFF) wins. Any other text, ASCII and correct Chinese included,
// comes back unchanged.
QString recoverMojibakedUTF8(const QString &text);

} // namespace zd
