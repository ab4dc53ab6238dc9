#pragma once

#include "gui/widgets/Style.h"

#include <QString>
#include <QWidget>

#include <chrono>

class QLabel;
class QPushButton;

namespace zd {

class ColorDot;
class InChromeClient;

// The Status screen's card on the browser bridge: an indicator (green: extension connected,
// orange: the server answers but no extension, red: no answer, grey: no answer yet from the
// program's own server while it starts), the title "Zadodeduv in
// Chrome", the server's version, one status line, the masked bridge token with a copy button
// while the extension waits to be paired, and the client's last error in red. It shows the
// client's published state and keeps the client's health poll running while it is on screen:
// shown, it restarts the poll (which polls at once); hidden or destroyed, it stops it.
class InChromeStatusCard : public QWidget {
    Q_OBJECT
public:
    struct Options {
        double pollIntervalSeconds = 5.0;
        // How long the copy button says "Copied".
        std::chrono::milliseconds copiedFor{1500};
    };

    explicit InChromeStatusCard(InChromeClient &client, QWidget *parent = nullptr);
    InChromeStatusCard(InChromeClient &client, Options options, QWidget *parent = nullptr);
    ~InChromeStatusCard() override;

    Style::Color indicatorColor() const;
    QString statusLine() const;
    bool copied() const { return copied_; }

    // Puts the whole token on the clipboard; the button says "Copied" for a while.
    void copyToken();

    // The age of the extension connection, rounded down: 42s, 1m, 59m, 2h 5m.
    static QString formatDuration(qint64 milliseconds);
    // A token of up to 12 characters whole; a longer one as its first 6, "…" and its last 4.
    static QString maskedToken(const QString &token);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void render();
    void leaveScreen();

    InChromeClient &client_;
    Options options_;
    bool onScreen_ = false;
    bool copied_ = false;

    ColorDot *indicator_ = nullptr;
    QLabel *version_ = nullptr;
    QLabel *status_ = nullptr;
    QWidget *tokenRow_ = nullptr;
    QLabel *token_ = nullptr;
    QPushButton *copy_ = nullptr;
    QLabel *error_ = nullptr;
};

} // namespace zd
