#pragma once

#include "llm/LLMProviderConfig.h"

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

namespace zd {

class UserDefaults;

// The chat's choice of provider and model as stored in the settings "llm_provider" (absent:
// "deepseek") and "llm_model" (absent: empty, the provider's default model). The chat turn and
// the Settings screen read and write the same two settings.
struct StoredModelChoice {
    QString providerId;
    QString model;

    static StoredModelChoice read(const UserDefaults &settings);
    void write(UserDefaults &settings) const;

    bool operator==(const StoredModelChoice &) const = default;
};

// A model name with the vision mark: lower-cased, it contains "vl" or "vision". Only the mark
// the model bar and the picker draw; what a turn sends is decided elsewhere.
bool hasVisionMark(const QString &model);

// What the model bar shows for a stored choice.
struct ShownModel {
    // The row whose id is the stored one, else the first row of the table (the built-in one).
    LLMProviderConfig provider;
    // The stored model, else the row's default, as a turn sends it.
    QString model;
    bool vision = false;
    // The stored id is the built-in row's (the popover's mark; the status row asks the shown
    // provider instead, so the two differ for an id that names no row).
    bool builtInSelected = false;
};
// `providers` must not be empty.
ShownModel shownModel(const StoredModelChoice &choice, const QList<LLMProviderConfig> &providers);

// The line under the popover's rows while the user's own key is chosen: the tool-use warning
// of the shown model, else the vision note for a vision model, else nothing.
struct ModelNote {
    enum class Kind { Warning, Vision };
    Kind kind;
    QString text;
    bool operator==(const ModelNote &) const = default;
};
std::optional<ModelNote> modelNote(const ShownModel &shown, const QString &lang);

// The stored choice as an observable value of the GUI thread: the model bar, its popover and
// the picker sheet draw it and change it through it. It re-reads the settings on reload(), so
// a change made elsewhere (the Settings screen) shows once the bar reloads.
class ModelChoiceState : public QObject {
    Q_OBJECT
public:
    // `providers` is the table the rows are shown from (not empty).
    explicit ModelChoiceState(QList<LLMProviderConfig> providers, QObject *parent = nullptr);

    const QList<LLMProviderConfig> &providers() const { return providers_; }
    const StoredModelChoice &stored() const { return stored_; }
    ShownModel shown() const { return shownModel(stored_, providers_); }

    // Reads the two settings again; `changed` when they differ from what was shown.
    void reload();
    // The built-in row with its default model (when the table has the row; else only the id).
    void chooseBuiltIn();
    // Writes both settings as given, an empty model included.
    void choose(const StoredModelChoice &choice);

signals:
    void changed();

private:
    QList<LLMProviderConfig> providers_;
    StoredModelChoice stored_;
};

} // namespace zd
