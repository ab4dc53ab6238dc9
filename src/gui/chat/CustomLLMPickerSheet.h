#pragma once

#include "llm/LLMProviderConfig.h"

#include <QDialog>
#include <QList>
#include <QString>

class QComboBox;
class QLabel;
class QPushButton;

namespace zd {

class L10n;
class ModelChoiceState;

// The sheet in which the user picks an outside provider and one of its models for chatting with
// their own API key. Each showing starts from the current choice (the built-in or no provider:
// the first outside provider with its default model); changing the provider takes the new
// provider's default model. Confirm (or Return) writes whatever the drafts hold, an empty model
// included; Cancel and the close symbol write nothing.
class CustomLLMPickerSheet : public QDialog {
    Q_OBJECT
public:
    CustomLLMPickerSheet(ModelChoiceState &choice, L10n &l10n, QWidget *parent = nullptr);

    // The table without the built-in row, in table order.
    const QList<LLMProviderConfig> &customProviders() const { return custom_; }
    const QString &draftProviderId() const { return draftProviderId_; }
    const QString &draftModel() const { return draftModel_; }

    QComboBox *providerMenu() const { return providers_; }
    QComboBox *modelMenu() const { return models_; }
    // The model section (hidden while the draft provider names no row).
    QWidget *modelSection() const { return modelSection_; }
    QLabel *warning() const { return warning_; }
    QPushButton *closeButton() const { return close_; }
    QPushButton *cancelButton() const { return cancel_; }
    QPushButton *confirmButton() const { return confirm_; }

private:
    void fillDrafts();
    void showDrafts();
    void providerPicked(int index);
    void modelPicked(int index);
    void confirm();

    ModelChoiceState &choice_;
    L10n &l10n_;
    QList<LLMProviderConfig> custom_;
    QString draftProviderId_;
    QString draftModel_;
    bool filling_ = false;
    QComboBox *providers_ = nullptr;
    QComboBox *models_ = nullptr;
    QWidget *modelSection_ = nullptr;
    QLabel *warning_ = nullptr;
    QPushButton *close_ = nullptr;
    QPushButton *cancel_ = nullptr;
    QPushButton *confirm_ = nullptr;
};

} // namespace zd
