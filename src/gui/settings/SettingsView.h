#pragma once

#include "gui/GuiEnvironment.h"

#include <QWidget>

class QComboBox;
class QFormLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace zd {

class CloudAccountNote;
class DeveloperSection;
class PipelineApiKeysSection;
class SettingsModel;
namespace SettingsWidgets {
class SecretErrorLine;
class SymbolLine;
} // namespace SettingsWidgets

// The Settings screen: language, personal data, the AliExpress store's main category, the
// cloud server address, the developer group, the chat model provider with its model and key,
// the pipeline API keys, the self-hosted stores, and the Save of the provider and account.
// The language and the main category are stored the moment they are chosen; the other fields
// by their section's save. The main categories come from the cloud: the local guest, who has
// no cloud account, gets a note in their place and no request. Each instance keeps its own
// state (a SettingsModel); the sidebar page and the Settings window each build one.
class SettingsView : public QWidget {
    Q_OBJECT
public:
    explicit SettingsView(GuiEnvironment env, QWidget *parent = nullptr);

    SettingsModel &model() const { return *model_; }
    DeveloperSection *developerSection() const { return developer_; }
    PipelineApiKeysSection *apiKeysSection() const { return apiKeys_; }
    QPushButton *languageButton(const QString &lang) const;
    QLineEdit *nameField() const { return name_; }
    QComboBox *mainCategoryPicker() const { return mainCategory_; }
    QLineEdit *serverField() const { return server_; }
    QComboBox *providerPicker() const { return provider_; }
    QComboBox *modelPicker() const { return modelPicker_; }
    QLineEdit *mirrorField() const { return mirror_; }
    QLineEdit *apiKeyField() const { return apiKey_; }
    QPushButton *saveButton() const { return save_; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    QGroupBox *buildLanguage();
    QGroupBox *buildPersonal();
    QGroupBox *buildStore();
    QGroupBox *buildServer();
    QGroupBox *buildProvider();
    QWidget *buildSave();
    void retranslate();
    void render();
    void refillMainCategories();

    GuiEnvironment env_;
    SettingsModel *model_;

    QGroupBox *languageBox_ = nullptr;
    QLabel *languageLabel_ = nullptr;
    QPushButton *zh_ = nullptr;
    QPushButton *en_ = nullptr;

    QGroupBox *personalBox_ = nullptr;
    QFormLayout *personalForm_ = nullptr;
    QLineEdit *name_ = nullptr;
    QLabel *email_ = nullptr;
    QLabel *role_ = nullptr;

    QGroupBox *storeBox_ = nullptr;
    QLabel *mainCategoryLabel_ = nullptr;
    QComboBox *mainCategory_ = nullptr;
    QLabel *mainCategoryHint_ = nullptr;
    QLabel *categoryError_ = nullptr;
    CloudAccountNote *storeNote_ = nullptr;

    QGroupBox *serverBox_ = nullptr;
    QLabel *serverLabel_ = nullptr;
    QLineEdit *server_ = nullptr;
    QLabel *serverHint_ = nullptr;
    QLabel *serverRejected_ = nullptr;

    DeveloperSection *developer_ = nullptr;

    QGroupBox *providerBox_ = nullptr;
    QFormLayout *providerForm_ = nullptr;
    QComboBox *provider_ = nullptr;
    QComboBox *modelPicker_ = nullptr;
    QLineEdit *mirror_ = nullptr;
    QLabel *mirrorHint_ = nullptr;
    QLabel *warning_ = nullptr;
    QLineEdit *apiKey_ = nullptr;
    SettingsWidgets::SymbolLine *keySet_ = nullptr;

    PipelineApiKeysSection *apiKeys_ = nullptr;

    QPushButton *save_ = nullptr;
    SettingsWidgets::SymbolLine *saved_ = nullptr;
    QLabel *saveError_ = nullptr;
    SettingsWidgets::SecretErrorLine *secretError_ = nullptr;
};

} // namespace zd
