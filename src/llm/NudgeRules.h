#pragma once

#include <QString>

#include <optional>

namespace zd {

// Decides, for a model answer without tool calls, whether the turn is finished or the model is
// pushed on with a short instruction (a nudge). The rules catch answers that stop half-way: an
// action announced instead of taken, options listed for the user, a sentence ending in a colon.
// Tests are case-sensitive substring tests on the answer as received unless said otherwise.
class NudgeRules {
public:
    static bool hasCompletionMarker(const QString &answer);
    static bool listsOptions(const QString &answer);
    // Trimmed of white space at both ends, the answer ends with "：" or ":".
    static bool endsWithColon(const QString &answer);
    static bool announcesAction(const QString &answer);
    // The narrow vision test of the nudges and of the system prompt's vision rules: the
    // lowercased id contains "vl" or "vision".
    static bool isVisionModel(const QString &model);

    // The nudge text, or nothing when the turn ends with this answer. `nudgeCount` counts the
    // nudges since the last tool batch; `lastToolName` names the last call of that batch.
    static std::optional<QString> nudgeFor(const QString &answer, const QString &model, int nudgeCount,
                                           const QString &lastToolName);

    static const QString kOptionsNudge;
    static const QString kAfterScreenshotNudge;
    static const QString kScreenshotNudge;
    static const QString kActNudge;
};

} // namespace zd
