#pragma once

#include <QWidget>

class QCheckBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;

namespace zd {

class DisclosureGroup;
class L10n;
class SettingsModel;
class Spinner;
namespace SettingsWidgets {
class EnvProblemLines;
class SecretErrorLine;
class SymbolLine;
} // namespace SettingsWidgets

// The developer group of the Settings screen, closed when the screen opens: the R&D switch,
// the optional MySQL server (test and save, which rewrites the projects' .env files), the
// local store's path, and the endpoints of the browser bridge daemon and of the local model
// server, each with its own save.
class DeveloperSection : public QWidget {
    Q_OBJECT
public:
    DeveloperSection(SettingsModel &model, L10n &l10n, QWidget *parent = nullptr);

    DisclosureGroup *group() const { return group_; }
    QCheckBox *rdMode() const { return rdMode_; }
    // Host, port, user, password.
    QLineEdit *dbField(int index) const { return dbFields_[index]; }
    QPushButton *testButton() const { return test_; }
    QPushButton *saveDbButton() const { return saveDb_; }
    SettingsWidgets::SymbolLine *testResult() const { return result_; }
    // Host, port, token.
    QLineEdit *bridgeField(int index) const { return bridgeFields_[index]; }
    QPushButton *saveBridgeButton() const { return saveBridge_; }
    // Host, port.
    QLineEdit *localModelField(int index) const { return localFields_[index]; }
    QPushButton *saveLocalModelButton() const { return saveLocal_; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *buildDatabase();
    QWidget *buildEndpoints();
    void retranslate();
    void render();

    SettingsModel &model_;
    L10n &l10n_;
    DisclosureGroup *group_ = nullptr;

    QLabel *hint_ = nullptr;
    QCheckBox *rdMode_ = nullptr;
    QLabel *rdLabel_ = nullptr;
    QLabel *rdNote_ = nullptr;
    QLabel *mysqlHeading_ = nullptr;
    QFormLayout *dbForm_ = nullptr;
    QLineEdit *dbFields_[4] = {};
    QPushButton *test_ = nullptr;
    QPushButton *saveDb_ = nullptr;
    Spinner *testing_ = nullptr;
    SettingsWidgets::SymbolLine *dbSaved_ = nullptr;
    SettingsWidgets::SymbolLine *result_ = nullptr;
    SettingsWidgets::SecretErrorLine *dbSecretError_ = nullptr;
    SettingsWidgets::EnvProblemLines *dbProblems_ = nullptr;
    QLabel *dbHint_ = nullptr;
    QLabel *sqliteHeading_ = nullptr;
    QLabel *sqlitePath_ = nullptr;

    QLabel *bridgeHeading_ = nullptr;
    QLabel *bridgeLabels_[3] = {};
    QLineEdit *bridgeFields_[3] = {};
    QPushButton *saveBridge_ = nullptr;
    SettingsWidgets::SymbolLine *bridgeSaved_ = nullptr;
    SettingsWidgets::SecretErrorLine *bridgeSecretError_ = nullptr;
    QLabel *bridgeNote_ = nullptr;

    QLabel *localHeading_ = nullptr;
    QLabel *localLabels_[2] = {};
    QLineEdit *localFields_[2] = {};
    QPushButton *saveLocal_ = nullptr;
    SettingsWidgets::SymbolLine *localSaved_ = nullptr;
    QLabel *localNote_ = nullptr;
};

} // namespace zd
