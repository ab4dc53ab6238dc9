#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;

namespace zd {

class InChromeClient;
class L10n;

// The chat's warning that the browser bridge cannot be used: shown while the bridge client has
// no health record (the daemon headline) or its record says no extension is connected (the
// extension headline), with the client's last diagnostic below and a Retry button that polls at
// once. Hidden while the extension is connected. While the program's own bridge server is
// starting it is a neutral note instead (hourglass, grey, no Retry): a poll that finds no server
// then is no failure.
class BridgeBanner : public QWidget {
    Q_OBJECT
public:
    BridgeBanner(InChromeClient &bridge, L10n &l10n, QWidget *parent = nullptr);

    QString headline() const;
    QString diagnostic() const { return diagnostic_; }
    QPushButton *retryButton() const { return retry_; }
    bool showsStarting() const { return starting_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void render();

    InChromeClient &bridge_;
    L10n &l10n_;
    QLabel *icon_ = nullptr;
    QLabel *headline_ = nullptr;
    QLabel *diagnosticLabel_ = nullptr;
    QPushButton *retry_ = nullptr;
    QString diagnostic_;
    bool starting_ = false;
};

} // namespace zd
