#pragma once

#include "gui/widgets/Style.h"
#include "llm/LocalLLMRunner.h"

#include <QDateTime>
#include <QString>
#include <QWidget>

#include <optional>

class QHBoxLayout;
class QLabel;
class QProgressBar;
class QPushButton;

namespace zd {

class L10n;
class LinesLabel;
class Spinner;

// How the local model's status row looks for one state of the supervisor.
struct LocalModelRowLook {
    enum class Leading { Progress, Spinner, Symbol };
    enum class Control { None, Retry, Start };

    Leading leading = Leading::Symbol;
    double progress = 0; // Progress: the fraction 0 to 1
    QString symbol;      // Symbol: the icon's name
    Style::Color symbolColor = Style::Color::Secondary;
    QString text;
    std::optional<Style::Color> textColor; // nothing: the palette's text colour
    int maxLines = 2;
    Control control = Control::None;

    bool operator==(const LocalModelRowLook &) const = default;
};

// The row for `status` and its `message`; nothing while the server is ready (no row). Without a
// server the text begins with the time the supervisor last looked for it (`serverLookedAt`,
// when valid), so a Retry that finds it missing again visibly looked.
std::optional<LocalModelRowLook> localModelRowLook(const LocalLLMRunner::Status &status, const QString &message,
                                                   const L10n &l10n, const QDateTime &serverLookedAt = {});

// The chat's row above the model bar while the built-in provider is shown and its local server
// is not ready: what the supervisor is doing, with Retry after a failure and Start while it is
// not running. Both only call ensureRunning(), which returns at once; the row then follows the
// supervisor's published status and message.
class LocalModelStatusRow : public QWidget {
    Q_OBJECT
public:
    LocalModelStatusRow(LocalLLMRunner &runner, L10n &l10n, QWidget *parent = nullptr);

    // Whether the chat's shown provider is the built-in one (the row exists only then).
    void setBuiltInShown(bool shown);
    // The row is shown (built-in provider, server not ready).
    bool isPresent() const;

    QProgressBar *progressBar() const { return progress_; }
    Spinner *spinner() const { return spinner_; }
    QLabel *symbol() const { return symbol_; }
    LinesLabel *message() const { return message_; }
    QPushButton *control() const { return control_; }
    // The look drawn now (nothing while absent).
    const std::optional<LocalModelRowLook> &look() const { return look_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void redraw();

    LocalLLMRunner &runner_;
    L10n &l10n_;
    bool builtInShown_ = false;
    std::optional<LocalModelRowLook> look_;
    QProgressBar *progress_ = nullptr;
    QWidget *spinnerFrame_ = nullptr;
    Spinner *spinner_ = nullptr;
    QLabel *symbol_ = nullptr;
    LinesLabel *message_ = nullptr;
    QPushButton *control_ = nullptr;
};

} // namespace zd
