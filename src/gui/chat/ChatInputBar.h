#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;
class QToolButton;

namespace zd {

class ChatController;
class L10n;
class PastableTextField;
class ProcessTracker;

// The bottom of the chat's conversation pane: the pending image as a chip (thumbnail, file
// name, close button), and the input row: the paperclip (a file dialog: an image becomes the
// attachment, a text file is appended to the composer fenced), the composer, the stop button
// while a turn runs (naming the running tool) and the send button (Ctrl+Return). The whole bar
// takes dropped images. Everything it shows and changes lives in the ChatController, so a bar
// built anew shows a running turn as it is.
class ChatInputBar : public QWidget {
    Q_OBJECT
public:
    ChatInputBar(ChatController &chat, ProcessTracker &tracker, L10n &l10n, QWidget *parent = nullptr);

    // Opens the file dialog without blocking, in the folder of the last pick (else the home
    // folder); the chosen file goes to applyPickedFile.
    void pickFile();
    // Reads the file on a worker, then attaches it (an image by its extension) or appends it to
    // the composer as a fenced text; a file that cannot be read or decoded changes nothing.
    // `fileApplied` follows either way.
    void applyPickedFile(const QString &path);

    PastableTextField *composer() const { return composer_; }
    QToolButton *attachButton() const { return attach_; }
    QPushButton *stopButton() const { return stop_; }
    QPushButton *sendButton() const { return send_; }
    QWidget *chip() const { return chip_; }
    QLabel *chipLabel() const { return chipLabel_; }
    QToolButton *chipCloseButton() const { return chipClose_; }

signals:
    // A picked file has been read (and applied, when it could be).
    void fileApplied();
    // A drop has been read (and the image attached, when there was one).
    void dropApplied();

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void render();
    void renderInput();
    void renderAttachment();
    void renderStop();
    void resizeComposer();

    ChatController &chat_;
    ProcessTracker &tracker_;
    L10n &l10n_;

    QWidget *chip_ = nullptr;
    QWidget *thumbnail_ = nullptr;
    QLabel *chipLabel_ = nullptr;
    QToolButton *chipClose_ = nullptr;
    QToolButton *attach_ = nullptr;
    QWidget *composerFrame_ = nullptr;
    PastableTextField *composer_ = nullptr;
    QPushButton *stop_ = nullptr;
    QPushButton *send_ = nullptr;
};

} // namespace zd
