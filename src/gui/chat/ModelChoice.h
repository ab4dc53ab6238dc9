#pragma once

#include "llm/LLMProviderConfig.h"

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

namespace zd {

class AuthService;
class UserDefaults;

// The chat's choice of provider and model: the provider of activeProviderId() (the setting
// "llm_provider", else the signed-in account's provider, else "deepseek"), the rule the chat
// turn uses too, and the setting "llm_model" (absent: empty, the provider's default model).
// Reading stores nothing; the chat turn and the Settings screen read and write the same two
// settings.
struct ModelChoice {
    QString providerId;
    QString model;

    static ModelChoice read(const UserDefaults &settings, const std::optional<User> &user);
    // Stores both settings.
    void write(UserDefaults &settings) const;

    bool operator==(const ModelChoice &) const = default;
};

// A model name with the vision mark: lower-cased, it contains "vl" or "vision". Only the mark
// the model bar and the picker draw; what a turn sends is decided elsewhere.
bool hasVisionMark(const QString &model);

// What the model bar shows for a choice.
struct ShownModel {
    // The row whose id is the chosen one, else the first row of the table (the built-in one).
    LLMProviderConfig provider;
    // The chosen model, else the row's default, as a turn sends it.
    QString model;
    bool vision = false;
    // The chosen id is the built-in row's (the popover's mark; the status row asks the shown
    // provider instead, so the two differ for an id that names no row).
    bool builtInSelected = false;
};
// `providers` must not be empty.
ShownModel shownModel(const ModelChoice &choice, const QList<LLMProviderConfig> &providers);

// The line under the popover's rows while the user's own key is chosen: the tool-use warning
// of the shown model, else the vision note for a vision model, else nothing.
struct ModelNote {
    enum class Kind { Warning, Vision };
    Kind kind;
    QString text;
    bool operator==(const ModelNote &) const = default;
};
std::optional<ModelNote> modelNote(const ShownModel &shown, const QString &lang);

// The choice as an observable value of the GUI thread: the model bar, its popover, the picker
// sheet and the chat screen's local-model row draw it and change it through it. It reads the
// settings and the signed-in account again on reload() and whenever the account changes, so a
// change made elsewhere (the Settings screen, a sign-in) shows once the bar reloads.
class ModelChoiceState : public QObject {
    Q_OBJECT
public:
    // `providers` is the table the rows are shown from (not empty); `auth` gives the signed-in
    // account (null: none) and must outlive the state.
    explicit ModelChoiceState(QList<LLMProviderConfig> providers, const AuthService *auth = nullptr,
                              QObject *parent = nullptr);

    const QList<LLMProviderConfig> &providers() const { return providers_; }
    const ModelChoice &current() const { return current_; }
    ShownModel shown() const { return shownModel(current_, providers_); }

    // Reads the choice again; `changed` when it differs from what was shown.
    void reload();
    // The built-in row with its default model (when the table has the row; else only the id).
    void chooseBuiltIn();
    // Writes both settings as given, an empty model included.
    void choose(const ModelChoice &choice);

signals:
    void changed();

private:
    ModelChoice read() const;

    QList<LLMProviderConfig> providers_;
    const AuthService *auth_ = nullptr;
    ModelChoice current_;
};

} // namespace zd
