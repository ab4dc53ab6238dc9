/*
 * The chat composer's behaviour on top of QPlainTextEdit. keyPressEvent catches Ctrl+V, which
 * tries pasteImage first, and Return/Enter, which is always consumed; every other key goes to the
 * base editor. inputMethodEvent keeps composing_ current, so a Return used by an input method
 * neither submits nor breaks the line. paintEvent draws the placeholder over the viewport after
 * the base paint, while the document is empty.
 */
#include "gui/chat/PastableTextField.h"

#include "gui/widgets/Style.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QTextBlock>

namespace zd {

PastableTextField::PastableTextField(QWidget *parent) : QPlainTextEdit(parent)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setFont(Style::systemFont(13));
    document()->setDocumentMargin(0);
    // With the document margin at 0, typed text starts exactly at the viewport's origin. The
    // margins are 11 left, 7 top, 6 right and 7 bottom.
    setViewportMargins(kPlaceholderOrigin.x(), kPlaceholderOrigin.y(), kPlaceholderOrigin.x() - 5,
                       kPlaceholderOrigin.y());
    // No background fill, so whatever the host draws behind the field shows through.
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    // Tab inserts a tab character instead of moving focus.
    setTabChangesFocus(false);
}

QString PastableTextField::text() const
{
    // Raw text keeps characters such as non-breaking spaces as typed. Blocks are joined by U+2029,
    // which is turned into "\n" here.
    QString raw = document()->toRawText();
    raw.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return raw;
}

void PastableTextField::setText(const QString &text)
{
    // Skipping equal text keeps the cursor and the undo history, which setPlainText would reset.
    if (text == this->text())
        return;
    setPlainText(text);
    moveCursor(QTextCursor::End);
}

void PastableTextField::setPlaceholder(const QString &placeholder)
{
    if (placeholder == placeholder_)
        return;
    placeholder_ = placeholder;
    viewport()->update();
}

void PastableTextField::keyPressEvent(QKeyEvent *event)
{
    // The keypad flag is masked, so keypad Enter counts as Enter, and Ctrl+V from any key matches
    // the exact comparison below.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    // When there is no usable image, pasteImage returns false and the base editor pastes text as
    // usual.
    if (event->key() == Qt::Key_V && modifiers == Qt::ControlModifier && pasteImage()) {
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        if (composing_)
            return; // the input method's key: it neither submits nor breaks the line
        // Shift is tested first, so Shift+Ctrl+Return also breaks the line.
        if (modifiers & Qt::ShiftModifier) {
            textCursor().insertText(QStringLiteral("\n"));
            ensureCursorVisible();
        } else if (!(modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
            // With Ctrl the send shortcut has had its turn; when it is disabled nothing happens.
            if (onSubmit)
                onSubmit();
        }
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void PastableTextField::inputMethodEvent(QInputMethodEvent *event)
{
    // Composing while a preedit string exists; the committing event carries an empty preedit and
    // clears the flag.
    composing_ = !event->preeditString().isEmpty();
    QPlainTextEdit::inputMethodEvent(event);
}

bool PastableTextField::pasteImage()
{
    const QMimeData *mime = QGuiApplication::clipboard()->mimeData();
    if (!mime)
        return false;
    QByteArray bytes;
    // PNG is preferred; the first format present is taken, even if the other is also present.
    for (const char *type : {"image/png", "image/tiff"}) {
        if (mime->hasFormat(QLatin1String(type))) {
            bytes = mime->data(QLatin1String(type));
            break;
        }
    }
    if (bytes.isEmpty())
        return false;
    const QImage image = QImage::fromData(bytes);
    if (image.isNull())
        return false; // a PNG that does not decode is not followed by a TIFF attempt
    // Returns true even with no handler set, so the key is still consumed and no text is pasted.
    if (onPasteImage)
        onPasteImage(image, bytes);
    return true;
}

void PastableTextField::paintEvent(QPaintEvent *event)
{
    QPlainTextEdit::paintEvent(event);
    // Drawn after the base paint so it lies on top, and only while a placeholder is set and the
    // document is empty.
    if (placeholder_.isEmpty() || !document()->isEmpty())
        return;
    QPainter painter(viewport());
    painter.setFont(font());
    painter.setPen(Style::color(Style::Color::Tertiary));
    // The viewport begins at the placeholder's origin (its margins).
    const QRect line(0, 0, viewport()->width(), fontMetrics().height());
    // Kept to one line and elided at the right to the viewport's width.
    painter.drawText(line, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                     fontMetrics().elidedText(placeholder_, Qt::ElideRight, line.width()));
}

} // namespace zd
