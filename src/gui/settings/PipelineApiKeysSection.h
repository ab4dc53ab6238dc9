#pragma once

#include <QGroupBox>

#include <array>

class QLabel;
class QLineEdit;
class QPushButton;

namespace zd {

class L10n;
class SettingsModel;
namespace SettingsWidgets {
class EnvProblemLines;
class SecretErrorLine;
class SymbolLine;
} // namespace SettingsWidgets

// The Settings section of the sourcing pipeline's five API keys (Tencent Cloud, Baidu
// Translate, Google Cloud Translate): masked fields, the providers' key pages, and the save
// into the secret store and the scraper project's .env file.
class PipelineApiKeysSection : public QGroupBox {
    Q_OBJECT
public:
    PipelineApiKeysSection(SettingsModel &model, L10n &l10n, QWidget *parent = nullptr);

    // In the order of PipelineApiKeys.
    const std::array<QLineEdit *, 5> &fields() const { return fields_; }
    QPushButton *saveButton() const { return save_; }
    // The provider key pages, in block order.
    const std::array<QPushButton *, 3> &links() const { return links_; }

private:
    void retranslate();
    void render();

    SettingsModel &model_;
    L10n &l10n_;
    QLabel *intro_;
    std::array<QLabel *, 3> titles_{};
    std::array<QLabel *, 3> hints_{};
    std::array<QPushButton *, 3> links_{};
    std::array<QLineEdit *, 5> fields_{};
    QPushButton *save_;
    SettingsWidgets::SymbolLine *saved_;
    SettingsWidgets::EnvProblemLines *problems_;
    SettingsWidgets::SecretErrorLine *secretError_;
    QLabel *tip_;
};

} // namespace zd
