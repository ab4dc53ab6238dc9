#pragma once

#include "platform/UrlOpener.h"

#include <QDialog>
#include <QString>
#include <QUrl>

class QLabel;
class QProgressBar;
class QPushButton;
class QTextBrowser;
class QWidget;

namespace zd {

class L10n;
class UpdateChecker;

// The sheet of an offered update: the versions, the release notes with their web addresses
// as links, and either the buttons that withdraw the offer or download and install it, or,
// while a run is downloading, its progress with a button that cancels it. A refused run says
// why under the buttons; a build that takes no updates shows no install button and says so.
// It has no other way to close: withdrawing the offer closes it with the banner.
class UpdateSheet : public QDialog {
    Q_OBJECT
public:
    // `opener` opens a clicked link; the default hands it to the desktop.
    UpdateSheet(UpdateChecker &checker, L10n &l10n, QWidget *parent = nullptr, UrlOpener opener = {});

    // The notes as rich text: everything HTML-escaped, and each http(s) address or address
    // starting with "www." (without the punctuation that ends a sentence) made a link.
    static QString linkified(const QString &notes);

    // For tests and screenshots.
    QTextBrowser *notesView() const { return notes_; }
    QPushButton *cancelButton() const { return cancel_; }
    QPushButton *installButton() const { return install_; }
    QPushButton *stopButton() const { return stop_; }
    QProgressBar *progressBar() const { return progress_; }
    QLabel *statusLabel() const { return status_; }
    QLabel *refusalLabel() const { return refusal_; }
    // Opens `url` when it is http or https; anything else is ignored.
    void followLink(const QUrl &url);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void render();
    // What the sheet says under its idle buttons; empty: nothing.
    QString refusalText() const;

    UpdateChecker &checker_;
    L10n &l10n_;
    UrlOpener opener_;
    QLabel *title_ = nullptr;
    QLabel *current_ = nullptr;
    QTextBrowser *notes_ = nullptr;
    QWidget *downloading_ = nullptr;
    QProgressBar *progress_ = nullptr;
    QLabel *status_ = nullptr;
    QPushButton *stop_ = nullptr;
    QWidget *idle_ = nullptr;
    QPushButton *cancel_ = nullptr;
    QPushButton *install_ = nullptr;
    QLabel *refusal_ = nullptr;
};

} // namespace zd
