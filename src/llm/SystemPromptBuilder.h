#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace zd {

// The knowledge sections a system prompt may carry, in the order they are appended.
enum class PromptSection { database, code, pipeline, ebay, etsy, aliexpress, amazon, p1688 };

// Writes the system message of one agent turn. For the built-in local model it is the compact
// intent-router prompt alone. For every other model it is the base prompt, then the rules for
// vision-language models when the model is one, the knowledge sections the user's message asks
// for (all of them when it names none), a two-level listing of the install directory and the
// beginning of up to two project note files. Reads the file system at every call, keeps
// nothing, never fails: what cannot be read is left out.
class SystemPromptBuilder {
public:
    SystemPromptBuilder() = delete;

    static QString build(const QString &installDir, const QString &userMessage, const QString &model);

    // The sections whose keywords the lowercased message contains; all eight for an empty
    // message or one that contains no keyword.
    static QList<PromptSection> sectionsFor(const QString &userMessage);
    // The text appended for a section: a line break, then its marker line and its lines.
    static QString sectionText(PromptSection section);

    // "\nPROJECT STRUCTURE:\n" and two levels of the install directory.
    static QString projectListing(const QString &installDir);
    // The blocks of the note files CLAUDE.md and .zadodeduv/context.md that can be read.
    static QString projectNotes(const QString &installDir);

    // The first `characters` user-perceived characters of a UTF-8 file, read through a bounded
    // prefix (never the whole of a large file); nothing when the file cannot be read or the
    // prefix is not valid UTF-8.
    static std::optional<QString> readTextPrefix(const QString &path, qsizetype characters);

    static constexpr qsizetype kNoteCharacters = 2000;
    static constexpr qsizetype kChildrenPerDirectory = 15;
};

// The system message for a turn (SystemPromptBuilder::build).
QString buildSystemPrompt(const QString &installDir, const QString &userMessage, const QString &model);

} // namespace zd
