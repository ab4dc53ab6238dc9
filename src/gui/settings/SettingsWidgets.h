#pragma once

#include "core/env/ProjectEnvFiles.h"
#include "gui/widgets/Style.h"

#include <QComboBox>
#include <QLabel>
#include <QStringList>
#include <QWidget>

#include <optional>
#include <vector>

class QLineEdit;
class QPushButton;

namespace zd {

class L10n;

// Pieces the sections of the Settings screen share.
namespace SettingsWidgets {

// A symbol and a caption text in one colour: the saved marks, the database test's result, the
// model warning, the note that the account holds a key.
class SymbolLine : public QWidget {
public:
    SymbolLine(const QString &symbol, Style::Color color, QWidget *parent = nullptr);
    void setSymbol(const QString &symbol, Style::Color color);
    void setText(const QString &text);
    QLabel *label() const { return label_; }

private:
    QLabel *icon_;
    QLabel *label_;
};

// A picker of the screen: the wheel never gives it the focus (and, on the scrolling screen,
// never changes it: PageWheel), so a choice stays where the user left it.
class Picker : public QComboBox {
public:
    explicit Picker(QWidget *parent = nullptr);
};

// The green check mark with `text` that shows beside a save button while its flag is set.
SymbolLine *savedMark();

// Sets the field's text only when it differs, so typing in it is not disturbed.
void showText(QLineEdit *edit, const QString &text);

// A block's heading: subheadline size, semibold.
QLabel *heading();
// Small print that wraps, in `color`.
QLabel *caption(Style::Color color = Style::Color::Secondary);

// Red lines, one per .env file that was skipped or not written: its path and why.
class EnvProblemLines : public QWidget {
public:
    explicit EnvProblemLines(QWidget *parent = nullptr);
    void render(const std::vector<EnvFileOutcome> &problems, const L10n &l10n);

private:
    QStringList texts_;
};

// A red line under a save button while the save's secret could not be stored.
class SecretErrorLine : public QLabel {
public:
    SecretErrorLine();
    void render(const std::optional<QString> &error, const L10n &l10n);
};

// The line of one skipped or unwritten file.
QString envProblemText(const EnvFileOutcome &problem, const L10n &l10n);

} // namespace SettingsWidgets
} // namespace zd
