#pragma once

#include "selfhosted/SelfHostedFramework.h"

#include <QDialog>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace zd {

class SelfHostedTargetStore;

// The form that adds a self-hosted store connection: framework, name, address, token (hidden),
// and for Shopify an API version. Starts empty with Shopify chosen; changing the framework keeps
// every typed value. Save stays disabled until canSave(); it adds the connection (token into
// the secret store exactly as typed) and closes the form. Deletes itself when closed.
class AddSelfHostedStoreSheet : public QDialog {
    Q_OBJECT
public:
    explicit AddSelfHostedStoreSheet(SelfHostedTargetStore &store, QWidget *parent = nullptr);

    // Name, address and token are not blank (spaces and tabs), and the address as typed starts
    // exactly with "http://" or "https://".
    bool canSave() const;
    // Adds the connection as `unverified` and closes the form; nothing when canSave() is false.
    void save();

    SelfHostedFramework framework() const;
    QComboBox *frameworkPicker() const { return picker_; }
    QLineEdit *storeNameField() const { return storeName_; }
    QLineEdit *storeUrlField() const { return storeUrl_; }
    QLineEdit *apiTokenField() const { return apiToken_; }
    QLineEdit *apiVersionField() const { return apiVersion_; }
    QPushButton *saveButton() const { return save_; }

private:
    void frameworkChanged();
    void updateSaveButton();

    SelfHostedTargetStore &store_;
    QComboBox *picker_ = nullptr;
    QLabel *warning_ = nullptr;
    QLineEdit *storeName_ = nullptr;
    QLineEdit *storeUrl_ = nullptr;
    QLineEdit *apiToken_ = nullptr;
    QLabel *tokenHint_ = nullptr;
    QLabel *tokenLink_ = nullptr;
    QGroupBox *apiVersionBox_ = nullptr;
    QLineEdit *apiVersion_ = nullptr;
    QPushButton *save_ = nullptr;
};

} // namespace zd
