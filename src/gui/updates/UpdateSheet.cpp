/*
 * Builds the sheet's widgets once, then keeps them in step with the updater: render runs at
 * construction and again on each changed signal from UpdateChecker and each language change,
 * reading versions, notes, download state and refusal back from the checker. The buttons act only
 * through the checker (cancelDownload, setUpdateAvailable(false), installUpdate), and a click
 * changes no widget itself. Release notes become escaped rich text through linkified, and a
 * clicked link reaches the opener through followLink only when it is http or https.
 */
#include "gui/updates/UpdateSheet.h"

#include "core/WhenReady.h"
#include "core/l10n/L10n.h"
#include "gui/FixedTexts.h"
#include "gui/widgets/Buttons.h"
#include "gui/widgets/Icons.h"
#include "gui/widgets/Style.h"
#include "updates/UpdateChecker.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace zd {

namespace {

// Fixed sheet width in pixels; the notes, title and refusal all wrap or centre within it.
constexpr int kWidth = 400;
constexpr int kProgressSteps = 1000;

bool isWebLink(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

// The end of an address found in running text, without the punctuation that ends the sentence
// around it (a closing bracket stays when the address opened one).
qsizetype trimmedLinkLength(QStringView link)
{
    qsizetype end = link.size();
    while (end > 0) {
        const QChar last = link[end - 1];
        if (QStringLiteral(".,;:!?'\"").contains(last)) {
            --end;
            continue;
        }
        if (last == QLatin1Char(')') &&
            link.left(end).count(QLatin1Char('(')) < link.left(end).count(QLatin1Char(')'))) {
            --end;
            continue;
        }
        break;
    }
    return end;
}

} // namespace

// Walks the matches in order, appending the escaped text before each accepted address and then its
// anchor; `done` is how far into the notes the output has reached.
QString UpdateSheet::linkified(const QString &notes)
{
    static const QRegularExpression address(QStringLiteral(R"((?:\bhttps?://|\bwww\.)[^\s<>"“”‘’「」，。]+)"),
                                            QRegularExpression::CaseInsensitiveOption |
                                                QRegularExpression::UseUnicodePropertiesOption);
    const QString blue = Style::color(Style::Color::Blue).name();
    // pre-wrap keeps the notes' own line breaks and runs of spaces, which HTML would otherwise
    // collapse.
    QString html = QStringLiteral("<div style=\"white-space: pre-wrap;\">");
    qsizetype done = 0;
    for (QRegularExpressionMatchIterator it = address.globalMatch(notes); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const qsizetype start = match.capturedStart();
        if (start < done)
            continue;
        // Only the trimmed part becomes the link. The dropped punctuation is not consumed, because
        // `done` advances only past the link text, so it is emitted as plain text with what
        // follows.
        const QString text = match.captured().left(trimmedLinkLength(match.capturedView()));
        const QUrl url(text.startsWith(QLatin1String("www."), Qt::CaseInsensitive) ? QStringLiteral("http://") + text
                                                                                   : text,
                       QUrl::TolerantMode);
        // An address that fails the web-link check after trimming, for example one with no host
        // left, is not linked and stays in the escaped plain text around it.
        if (!isWebLink(url))
            continue;
        html += notes.mid(done, start - done).toHtmlEscaped();
        // The href is the fully encoded URL and the visible text is the address as written; both
        // are escaped, and colour and underline are set inline.
        html += QStringLiteral("<a href=\"%1\" style=\"color: %2; text-decoration: underline;\">%3</a>")
                    .arg(url.toString(QUrl::FullyEncoded).toHtmlEscaped(), blue, text.toHtmlEscaped());
        done = start + text.size();
    }
    // The tail after the last link, or all of the notes when nothing was linked; empty notes give
    // an empty div.
    html += notes.mid(done).toHtmlEscaped();
    html += QStringLiteral("</div>");
    return html;
}

UpdateSheet::UpdateSheet(UpdateChecker &checker, L10n &l10n, QWidget *parent, UrlOpener opener)
    : QDialog(parent), checker_(checker), l10n_(l10n), opener_(std::move(opener))
{
    setObjectName(QStringLiteral("updateSheet"));
    // Window-modal: it blocks input to its parent's window only, not to the whole application.
    setWindowModality(Qt::WindowModal);
    // No title-bar close button; the sheet closes with the banner's row when the offer is
    // withdrawn.
    setWindowFlag(Qt::WindowCloseButtonHint, false);
    setFixedWidth(kWidth);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);

    auto *icon = new QLabel;
    icon->setPixmap(Icons::symbol(QStringLiteral("arrow.down.circle.fill"), Style::color(Style::Color::Blue))
                        .pixmap(QSize(48, 48)));
    column->addWidget(icon, 0, Qt::AlignHCenter);
    title_ = Style::label(QString(), Style::Text::Title2);
    title_->setObjectName(QStringLiteral("title"));
    title_->setFont(Style::systemFont(17, QFont::Bold));
    column->addWidget(title_, 0, Qt::AlignHCenter);
    current_ = Style::label(QString(), Style::Text::Caption, Style::Color::Secondary);
    current_->setObjectName(QStringLiteral("currentVersion"));
    column->addWidget(current_, 0, Qt::AlignHCenter);

    notes_ = new QTextBrowser;
    notes_->setObjectName(QStringLiteral("notes"));
    // The browser does not follow links itself; anchorClicked goes to followLink, which checks the
    // scheme and uses the opener.
    notes_->setOpenLinks(false);
    notes_->setFont(Style::font(Style::Text::Caption));
    notes_->setMaximumHeight(150);
    notes_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    notes_->setStyleSheet(
        QStringLiteral("QTextBrowser { background: %1; border: none; border-radius: 8px; padding: 6px; }")
            .arg(Style::css(Style::color(Style::Color::Gray, 0.10))));
    connect(notes_, &QTextBrowser::anchorClicked, this, &UpdateSheet::followLink);
    column->addWidget(notes_);

    downloading_ = new QWidget;
    auto *progressColumn = new QVBoxLayout(downloading_);
    progressColumn->setContentsMargins(0, 0, 0, 0);
    progressColumn->setSpacing(6);
    progress_ = new QProgressBar;
    progress_->setRange(0, kProgressSteps);
    progress_->setTextVisible(false);
    progressColumn->addWidget(progress_);
    status_ = Style::label(QString(), Style::Text::Caption, Style::Color::Secondary);
    status_->setObjectName(QStringLiteral("status"));
    status_->setAlignment(Qt::AlignHCenter);
    progressColumn->addWidget(status_);
    stop_ = Buttons::bordered(QString(), Buttons::Size::Small);
    stop_->setObjectName(QStringLiteral("stop"));
    // Stop only asks the checker to cancel; the sheet switches back to the idle buttons when a
    // later render sees isDownloading false.
    connect(stop_, &QPushButton::clicked, this, [this] { checker_.cancelDownload(); });
    progressColumn->addWidget(stop_, 0, Qt::AlignHCenter);
    column->addWidget(downloading_);

    idle_ = new QWidget;
    auto *idleColumn = new QVBoxLayout(idle_);
    idleColumn->setContentsMargins(0, 0, 0, 0);
    idleColumn->setSpacing(6);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    cancel_ = Buttons::bordered(QString());
    cancel_->setObjectName(QStringLiteral("cancel"));
    // Withdrawing the offer closes the banner's row and, with it, this sheet.
    connect(cancel_, &QPushButton::clicked, this, [this] { checker_.setUpdateAvailable(false); });
    buttons->addWidget(cancel_);
    install_ = Buttons::prominent(QString());
    install_->setObjectName(QStringLiteral("install"));
    connect(install_, &QPushButton::clicked, this, [this] { checker_.installUpdate(); });
    buttons->addWidget(install_);
    buttons->addStretch(1);
    idleColumn->addLayout(buttons);
    // A refused or failed run says why under the buttons.
    refusal_ = Style::label(QString(), Style::Text::Caption, Style::Color::Red);
    refusal_->setObjectName(QStringLiteral("refusal"));
    refusal_->setAlignment(Qt::AlignHCenter);
    refusal_->setWordWrap(true);
    idleColumn->addWidget(refusal_);
    column->addWidget(idle_);

    // Each checker change and each language change re-runs render, so the sheet follows a run as
    // it goes.
    connect(&checker_, &UpdateChecker::changed, this, &UpdateSheet::render);
    connect(&l10n_, &L10n::langChanged, this, &UpdateSheet::render);
    // First fill before the sheet is shown, since no signal has arrived yet.
    render();
}

void UpdateSheet::render()
{
    title_->setText(l10n_.t(QStringLiteral("update.update_to")).arg(checker_.latestVersion()));
    current_->setText(l10n_.t(QStringLiteral("update.current_version")).arg(checker_.currentVersion()));
    const QString notes = checker_.releaseNotes();
    notes_->setVisible(!notes.isEmpty());
    // The notes are re-linkified and set only when their text differs from the last shown, which
    // is kept as a dynamic property. Without this, each progress update would rebuild the notes
    // document.
    if (notes_->property("shownNotes").toString() != notes) {
        notes_->setProperty("shownNotes", notes);
        notes_->setHtml(linkified(notes));
    }
    const bool downloading = checker_.isDownloading();
    // Exactly one of the two areas is visible: progress while downloading, the buttons otherwise.
    downloading_->setVisible(downloading);
    idle_->setVisible(!downloading);
    // Clamped before scaling, so values outside 0..1 show an empty or full bar; 1.2 gives 1000.
    progress_->setValue(static_cast<int>(std::clamp(checker_.downloadProgress(), 0.0, 1.0) * kProgressSteps));
    status_->setText(checker_.statusMessage());
    stop_->setText(l10n_.t(QStringLiteral("update.cancel")));
    cancel_->setText(l10n_.t(QStringLiteral("update.cancel")));
    install_->setText(l10n_.t(QStringLiteral("update.download_and_install")));
    // A build without a release key offers no install at all, and says why.
    install_->setVisible(checker_.takesUpdates());
    const QString refusal = refusalText();
    // The refusal hides during a download, even while refusalText still returns one.
    refusal_->setVisible(!downloading && !refusal.isEmpty());
    refusal_->setText(downloading ? QString() : refusal);
    // The height follows whichever parts are visible; the width stays fixed.
    adjustSize();
}

QString UpdateSheet::refusalText() const
{
    // Checked first: a build that takes no updates reports the missing release key whatever the
    // last run's refusal was.
    if (!checker_.takesUpdates())
        return l10n_.t(QStringLiteral("update.no_release_key"));
    switch (checker_.refusal()) {
    case UpdateChecker::Refusal::NoSignature:
        return l10n_.t(QStringLiteral("update.no_signature"));
    case UpdateChecker::Refusal::BadSignature:
        return l10n_.t(QStringLiteral("update.bad_signature"));
    case UpdateChecker::Refusal::NotNewer:
        // NotNewer names both versions, the offered one first and then the running one.
        return FixedTexts::fill(l10n_.t(QStringLiteral("update.not_newer")), checker_.latestVersion(),
                                checker_.currentVersion());
    case UpdateChecker::Refusal::NotDottedDecimal:
        return FixedTexts::fill(l10n_.t(QStringLiteral("update.not_dotted_decimal")), checker_.latestVersion());
    case UpdateChecker::Refusal::NoReleaseKey:
        return l10n_.t(QStringLiteral("update.no_release_key"));
    case UpdateChecker::Refusal::None:
        break;
    }
    // Other refusals and failures in the updater's own words; a cancellation is not repeated.
    const QString status = checker_.statusMessage();
    // A user's cancellation leaves the line empty; any other status message is shown as the
    // reason, and an empty status shows nothing.
    return status == QString::fromUtf8(UpdateChecker::kCancelled) ? QString() : status;
}

void UpdateSheet::followLink(const QUrl &url)
{
    // Checked again because this public method takes any URL, not only ones that linkified
    // produced.
    if (isWebLink(url))
        opener_.open(url);
}

void UpdateSheet::keyPressEvent(QKeyEvent *event)
{
    // Escape does not close the sheet: the offer is withdrawn or taken with the buttons.
    if (event->key() == Qt::Key_Escape) {
        // Accepting the event here keeps QDialog from rejecting, and so closing, the sheet on
        // Escape.
        event->accept();
        return;
    }
    // Every other key, Enter included, gets QDialog's handling.
    QDialog::keyPressEvent(event);
}

} // namespace zd
