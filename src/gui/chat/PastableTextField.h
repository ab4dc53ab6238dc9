#pragma once

#include <QByteArray>
#include <QImage>
#include <QPlainTextEdit>
#include <QPoint>
#include <QString>

#include <functional>

namespace zd {

// The chat composer: a plain multi-line text input in which Return (or Enter) submits and
// Shift+Return breaks the line, Ctrl+V with an image on the clipboard hands the image over
// instead of pasting text, and a grey placeholder shows while it is empty. Text being composed
// by an input method never submits. It wraps at its width and scrolls vertically only.
class PastableTextField : public QPlainTextEdit {
    Q_OBJECT
public:
    // Where the placeholder's top-left corner is drawn, and where typed text begins.
    static constexpr QPoint kPlaceholderOrigin{11, 7};

    explicit PastableTextField(QWidget *parent = nullptr);

    // The content, line breaks as "\n".
    QString text() const;
    // Replaces the whole content (the host clears or changes the input); nothing when equal.
    void setText(const QString &text);
    const QString &placeholder() const { return placeholder_; }
    void setPlaceholder(const QString &placeholder);

    // Return or Enter without Shift; called whatever the content (the host decides).
    std::function<void()> onSubmit;
    // Ctrl+V with image data on the clipboard ("image/png", else "image/tiff"): the picture and
    // the bytes exactly as the clipboard held them.
    std::function<void(const QImage &image, const QByteArray &bytes)> onPasteImage;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    bool pasteImage();

    QString placeholder_;
    bool composing_ = false;
};

} // namespace zd
