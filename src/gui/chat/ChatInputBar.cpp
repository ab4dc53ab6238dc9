/*
 * Builds the chat's input bar: an attachment chip with a thumbnail, a paperclip that opens a file
 * dialog, a composer in a rounded frame that grows with its text, a Stop button and a Send button.
 * Input text, attachment and streaming state all live in the ChatController. The bar writes to it
 * through setInput, setAttachment, interruptAndSend and stop, and redraws from its signals through
 * render, renderInput, renderAttachment and renderStop. Picked and dropped files are read on a
 * worker with QtConcurrent, the result goes to the controller, and fileApplied or dropApplied is
 * emitted only if the bar still exists.
 */
#include "gui/chat/ChatInputBar.h"

#include "agent/ChatController.h"
#include "agent/ProcessTracker.h"
#include "core/WhenReady.h"
#include "core/l10n/L10n.h"
#include "core/text/Text.h"
#include "gui/FixedTexts.h"
#include "gui/chat/ChatAttachments.h"
#include "gui/chat/PastableTextField.h"
#include "gui/widgets/Icons.h"
#include "gui/widgets/Style.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QTextBlock>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace zd {

namespace {

// This margin is used on the sides of the chip row and all around the button row.
constexpr int kInset = 12;
constexpr int kThumbnailHeight = 80;
constexpr int kThumbnailMaxWidth = 400;
// The composer frame's height is clamped between these two values; past the maximum it stops
// growing.
constexpr int kComposerMinHeight = 64;
constexpr int kComposerMaxHeight = 120;

// The attached image, scaled to fit 80 high, with rounded corners and a faint blue outline.
class Thumbnail : public QWidget {
public:
    explicit Thumbnail(QWidget *parent) : QWidget(parent) {}

    void setImage(const QImage &image)
    {
        image_ = image;
        // The width keeps the aspect ratio at 80 high, multiplying before the integer division.
        // For example, 400×200 gives 80*400/200 = 160, and 2000×100 would give 1600 but is held at
        // 400. A null or zero-height image gets an 80×80 square.
        const int width = image.isNull() || image.height() == 0
                              ? kThumbnailHeight
                              : std::clamp(kThumbnailHeight * image.width() / image.height(), 1, kThumbnailMaxWidth);
        setFixedSize(width, kThumbnailHeight);
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath shape;
        // The half-pixel inset puts the 1-pixel outline on pixel centres, so it is drawn whole
        // inside the widget.
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        painter.setClipPath(shape);
        painter.drawImage(rect(), image_);
        // Clipping is switched off before the outline is drawn, otherwise the clip path would cut
        // the stroke on its own edge in half.
        painter.setClipping(false);
        QColor stroke = Style::color(Style::Color::Blue);
        stroke.setAlphaF(0.3);
        painter.setPen(QPen(stroke, 1));
        painter.drawPath(shape);
    }

private:
    QImage image_;
};

// The composer's surroundings: the text background in a rounded rectangle, outlined in grey.
class ComposerFrame : public QWidget {
public:
    explicit ComposerFrame(QWidget *parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        painter.fillPath(shape, palette().color(QPalette::Base));
        QColor stroke = Style::color(Style::Color::Gray);
        stroke.setAlphaF(0.3);
        painter.setPen(QPen(stroke, 1));
        painter.drawPath(shape);
    }
};

// Each extension is offered in both cases, e.g. "*.png *.PNG *.jpg *.JPG …", all joined by spaces
// into one filter.
QString dialogFilter()
{
    QStringList patterns;
    for (const QString &extension : ChatAttachments::pickableExtensions())
        patterns << QStringLiteral("*.") + extension << QStringLiteral("*.") + extension.toUpper();
    return patterns.join(QLatin1Char(' '));
}

// Returns true when any offered format is an image MIME type such as image/png.
bool carriesImageData(const QMimeData *mime)
{
    const QStringList formats = mime->formats();
    return std::any_of(formats.begin(), formats.end(),
                       [](const QString &f) { return f.startsWith(QLatin1String("image/")); });
}

} // namespace

ChatInputBar::ChatInputBar(ChatController &chat, ProcessTracker &tracker, L10n &l10n, QWidget *parent)
    : QWidget(parent), chat_(chat), tracker_(tracker), l10n_(l10n)
{
    // Drops are accepted over the whole bar, not only over the composer.
    setAcceptDrops(true);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);

    chip_ = new QWidget(this);
    auto *chipRow = new QHBoxLayout(chip_);
    chipRow->setContentsMargins(kInset, 4, kInset, 0);
    thumbnail_ = new Thumbnail(chip_);
    chipRow->addWidget(thumbnail_);
    chipLabel_ = Style::label(QString(), Style::Text::Caption, Style::Color::Secondary, chip_);
    chipRow->addWidget(chipLabel_);
    chipRow->addStretch(1);
    chipClose_ = new QToolButton(chip_);
    chipClose_->setAutoRaise(true);
    chipClose_->setIcon(Icons::symbol(QStringLiteral("xmark.circle.fill"), Style::color(Style::Color::Secondary)));
    // Closing goes straight to the controller; the chip hides when attachmentChanged reaches
    // renderAttachment.
    connect(chipClose_, &QToolButton::clicked, &chat_, &ChatController::clearAttachment);
    chipRow->addWidget(chipClose_);
    column->addWidget(chip_);

    auto *row = new QHBoxLayout;
    row->setContentsMargins(kInset, kInset, kInset, kInset);
    row->setSpacing(8);
    attach_ = new QToolButton(this);
    attach_->setAutoRaise(true);
    attach_->setIcon(Icons::symbol(QStringLiteral("paperclip"), Style::color(Style::Color::Secondary)));
    attach_->setIconSize(QSize(18, 18));
    attach_->setToolTip(FixedTexts::kAttachTooltip);
    connect(attach_, &QToolButton::clicked, this, &ChatInputBar::pickFile);
    row->addWidget(attach_, 0, Qt::AlignVCenter);

    composerFrame_ = new ComposerFrame(this);
    auto *frameLayout = new QVBoxLayout(composerFrame_);
    frameLayout->setContentsMargins(1, 1, 1, 1);
    composer_ = new PastableTextField(composerFrame_);
    frameLayout->addWidget(composer_);
    // The composer starts from the controller's input, so text entered before this bar was built
    // is kept.
    composer_->setText(chat_.input());
    composer_->onSubmit = [this] { chat_.interruptAndSend(); };
    composer_->onPasteImage = [this](const QImage &image, const QByteArray &bytes) {
        chat_.setAttachment(image, bytes, ChatAttachments::kPastedImageName);
    };
    // Every edit is pushed to the controller at once and the frame height is recomputed; the
    // controller's inputChanged then calls renderInput, which sets that same text back.
    connect(composer_, &QPlainTextEdit::textChanged, this, [this] {
        chat_.setInput(composer_->text());
        resizeComposer();
    });
    row->addWidget(composerFrame_, 1);

    stop_ = new QPushButton(this);
    stop_->setFont(Style::font(Style::Text::Caption));
    stop_->setIcon(Icons::symbol(QStringLiteral("stop.circle.fill"), Style::color(Style::Color::Red)));
    Style::setTextColor(stop_, Style::color(Style::Color::Red));
    connect(stop_, &QPushButton::clicked, &chat_, &ChatController::stop);
    row->addWidget(stop_, 0, Qt::AlignVCenter);

    send_ = new QPushButton(this);
    send_->setDefault(true);
    send_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return));
    connect(send_, &QPushButton::clicked, &chat_, &ChatController::interruptAndSend);
    row->addWidget(send_, 0, Qt::AlignVCenter);
    column->addLayout(row);

    connect(&chat_, &ChatController::inputChanged, this, &ChatInputBar::renderInput);
    connect(&chat_, &ChatController::isStreamingChanged, this, &ChatInputBar::render);
    connect(&chat_, &ChatController::attachmentChanged, this, &ChatInputBar::renderAttachment);
    connect(&tracker_, &ProcessTracker::changed, this, &ChatInputBar::renderStop);
    connect(&l10n_, &L10n::langChanged, this, &ChatInputBar::render);
    // All three renders run once so the bar matches the controller before any signal arrives.
    render();
    renderAttachment();
    resizeComposer();
}

void ChatInputBar::render()
{
    const bool streaming = chat_.isStreaming();
    // New files cannot be attached while a reply is streaming.
    attach_->setEnabled(!streaming);
    composer_->setPlaceholder(
        streaming ? FixedTexts::fill(FixedTexts::kInterruptPlaceholder, l10n_.t(QStringLiteral("chat.interrupt_hint")))
                  : l10n_.t(QStringLiteral("chat.input_placeholder")));
    stop_->setToolTip(l10n_.t(QStringLiteral("chat.stop_command")));
    send_->setIcon(streaming ? Icons::symbol(QStringLiteral("bolt.fill"), Style::color(Style::Color::Orange))
                             : Icons::symbol(QStringLiteral("paperplane.fill"), Style::color(Style::Color::Blue)));
    send_->setToolTip(streaming ? l10n_.t(QStringLiteral("chat.interrupt_send")) : QString());
    renderStop();
    renderInput();
}

void ChatInputBar::renderInput()
{
    composer_->setText(chat_.input());
    // Nothing to send: only blanks in the composer and no image.
    send_->setEnabled(!(text::trimHorizontalSpace(chat_.input()).isEmpty() && chat_.attachedImage().isNull()));
}

void ChatInputBar::renderAttachment()
{
    const bool attached = !chat_.attachedImage().isNull();
    chip_->setVisible(attached);
    // The cast holds because the constructor creates thumbnail_ as a Thumbnail.
    static_cast<Thumbnail *>(thumbnail_)->setImage(chat_.attachedImage());
    chipLabel_->setText(chat_.attachedFileName().value_or(QString()));
    chipLabel_->setVisible(chat_.attachedFileName().has_value());
    // renderInput runs here because an attached image alone makes Send usable, even with an empty
    // composer.
    renderInput();
}

void ChatInputBar::renderStop()
{
    stop_->setVisible(chat_.isStreaming());
    // The Stop button is labelled with the tracker's current tool name, refreshed on each tracker
    // change.
    stop_->setText(tracker_.currentToolName());
}

void ChatInputBar::resizeComposer()
{
    int lines = 0;
    // Wrapped lines count too, and every block counts as at least one line. The height is lines
    // times line spacing, plus twice the placeholder origin's y, plus 2 for the frame's 1-pixel
    // margins, then clamped to 64..120.
    for (QTextBlock block = composer_->document()->begin(); block.isValid(); block = block.next())
        lines += std::max(1, block.layout() ? block.layout()->lineCount() : 1);
    const int wanted =
        lines * composer_->fontMetrics().lineSpacing() + 2 * PastableTextField::kPlaceholderOrigin.y() + 2;
    composerFrame_->setFixedHeight(std::clamp(wanted, kComposerMinHeight, kComposerMaxHeight));
}

void ChatInputBar::pickFile()
{
    auto *dialog = new QFileDialog(this, FixedTexts::kAttachTooltip);
    // open() shows the dialog without blocking, and WA_DeleteOnClose frees it once it closes.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilter(dialogFilter());
    // Where the user last picked a file, else the home folder (never the working folder,
    // which is wherever the program was started from).
    const QString last = chat_.lastPickedFolder();
    dialog->setDirectory(!last.isEmpty() && QFileInfo(last).isDir() ? last : QDir::homePath());
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString &path) {
        // The folder is remembered before the read starts, so it is kept even when the file turns
        // out unusable.
        chat_.setLastPickedFolder(QFileInfo(path).absolutePath());
        applyPickedFile(path);
    });
    dialog->open();
}

void ChatInputBar::applyPickedFile(const QString &path)
{
    // The state lives in the controller, so the file lands even if this bar is gone by then.
    const QPointer<ChatInputBar> self(this);
    // The callback captures the controller pointer rather than this; self is consulted only to
    // emit the signal.
    ChatController *chat = &chat_;
    whenReady(QtConcurrent::run([path] { return ChatAttachments::readPickedFile(path); }), chat,
              [chat, self](const ChatAttachments::Picked &picked) {
                  // A monostate result (unreadable, undecodable or not UTF-8) changes nothing, but
                  // fileApplied is still emitted. Text is appended after the current input.
                  if (const auto *image = std::get_if<ChatAttachments::Image>(&picked))
                      chat->setAttachment(image->image, image->bytes, image->fileName);
                  else if (const auto *text = std::get_if<ChatAttachments::Text>(&picked))
                      chat->setInput(chat->input() + text->appended);
                  if (self)
                      emit self->fileApplied();
              });
}

void ChatInputBar::dragEnterEvent(QDragEnterEvent *event)
{
    const QMimeData *mime = event->mimeData();
    // Any URL drag is accepted, including non-image files; the worker later passes over whatever
    // does not decode as an image.
    if (mime->hasUrls() || carriesImageData(mime))
        event->acceptProposedAction();
}

void ChatInputBar::dropEvent(QDropEvent *event)
{
    const QMimeData *mime = event->mimeData();
    QList<ChatAttachments::Dropped> items;
    // Only the first image format is taken, so one image offered in several formats is added once.
    for (const QString &format : mime->formats()) {
        if (format.startsWith(QLatin1String("image/"))) {
            items.append({mime->data(format), QString()});
            break;
        }
    }
    // Non-local URLs are skipped, since only local paths can be read.
    for (const QUrl &url : mime->urls()) {
        if (url.isLocalFile())
            items.append({QByteArray(), url.toLocalFile()});
    }
    event->acceptProposedAction();
    const QPointer<ChatInputBar> self(this);
    ChatController *chat = &chat_;
    // readDroppedImage keeps the last item that decodes. Local files come after the drag's own
    // image data, so a decodable file wins over it.
    whenReady(QtConcurrent::run([items] { return ChatAttachments::readDroppedImage(items); }), chat,
              [chat, self](const std::optional<ChatAttachments::Image> &image) {
                  if (image)
                      chat->setAttachment(image->image, image->bytes, image->fileName);
                  // The signal fires whether or not an image was found, so a listener learns the
                  // drop has been handled.
                  if (self)
                      emit self->dropApplied();
              });
}

} // namespace zd
