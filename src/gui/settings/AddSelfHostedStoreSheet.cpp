/*
 * Builds the form that adds a self-hosted store connection and hands the result to
 * SelfHostedTargetStore. The framework picker drives the hints, the token link and whether the API
 * version box is visible. The name, address and token fields drive whether Save is enabled. save()
 * turns the trimmed field values into an unverified SelfHostedTarget, passes it to the store
 * together with the token, and closes the dialog.
 */
#include "gui/settings/AddSelfHostedStoreSheet.h"

#include "core/text/Text.h"
#include "gui/FixedTexts.h"
#include "gui/widgets/PageWheel.h"
#include "gui/settings/SelfHostedTexts.h"
#include "gui/widgets/ButtonStyle.h"
#include "gui/widgets/SheetHeader.h"
#include "gui/widgets/Style.h"
#include "selfhosted/SelfHostedTargetStore.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace zd {

namespace {

// Word-wrapped caption label, used for the warning, the token hint and the version note.
QLabel *note(const QString &text, Style::Color color)
{
    QLabel *label = Style::label(text, Style::Text::Caption, color);
    label->setWordWrap(true);
    return label;
}

// Escapes both the URL and the text, so a quote or ampersand in either cannot break the anchor
// markup shown in the rich-text label.
QString linkHtml(const QUrl &url, const QString &text)
{
    return QStringLiteral("<a href=\"") + url.toString(QUrl::FullyEncoded).toHtmlEscaped() + QStringLiteral("\">") +
           text.toHtmlEscaped() + QStringLiteral("</a>");
}

} // namespace

AddSelfHostedStoreSheet::AddSelfHostedStoreSheet(SelfHostedTargetStore &store, QWidget *parent)
    : QDialog(parent), store_(store)
{
    // The dialog deletes itself after closing, so callers must not use their pointer to it once it
    // has been closed.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(FixedTexts::kSelfHostedAddStore);
    setMinimumSize(520, 540);
    PageWheel::scrollOverFields(this);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    column->addWidget(new SheetHeader(this, FixedTexts::kSelfHostedAddStore));

    auto *form = new QVBoxLayout;
    form->setContentsMargins(16, 12, 16, 12);
    form->setSpacing(12);

    auto *frameworkBox = new QGroupBox(FixedTexts::kSelfHostedFramework);
    auto *frameworkLayout = new QFormLayout(frameworkBox);
    picker_ = new QComboBox;
    picker_->setObjectName(QStringLiteral("framework"));
    // Items go in allCases() order, and framework() maps the current index back through that same
    // order, so the two must stay in step.
    for (SelfHostedFramework framework : SelfHostedFramework::allCases()) {
        QString entry = framework.displayName();
        // Coming-soon frameworks can still be chosen; only the orange warning marks them.
        if (framework.isComingSoon())
            entry += QLatin1Char(' ') + FixedTexts::kSelfHostedComingSoonEntry;
        picker_->addItem(entry, framework.rawValue());
    }
    frameworkLayout->addRow(FixedTexts::kSelfHostedFrameworkPicker, picker_);
    warning_ = note(FixedTexts::kSelfHostedComingSoonWarning, Style::Color::Orange);
    warning_->setObjectName(QStringLiteral("comingSoonWarning"));
    frameworkLayout->addRow(warning_);
    form->addWidget(frameworkBox);

    auto *storeBox = new QGroupBox(FixedTexts::kSelfHostedStore);
    auto *storeLayout = new QVBoxLayout(storeBox);
    storeName_ = new QLineEdit;
    storeName_->setObjectName(QStringLiteral("storeName"));
    storeName_->setPlaceholderText(FixedTexts::kSelfHostedStoreNamePlaceholder);
    storeUrl_ = new QLineEdit;
    storeUrl_->setObjectName(QStringLiteral("storeUrl"));
    storeUrl_->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText | Qt::ImhUrlCharactersOnly);
    storeLayout->addWidget(storeName_);
    storeLayout->addWidget(storeUrl_);
    form->addWidget(storeBox);

    auto *tokenBox = new QGroupBox(FixedTexts::kSelfHostedApiToken);
    auto *tokenLayout = new QVBoxLayout(tokenBox);
    apiToken_ = new QLineEdit;
    apiToken_->setObjectName(QStringLiteral("apiToken"));
    apiToken_->setEchoMode(QLineEdit::Password);
    apiToken_->setPlaceholderText(FixedTexts::kSelfHostedTokenPlaceholder);
    // Starts empty; frameworkChanged fills it in along with the link and the address placeholder.
    tokenHint_ = note(QString(), Style::Color::Secondary);
    tokenHint_->setObjectName(QStringLiteral("tokenHint"));
    tokenLink_ = Style::label(QString(), Style::Text::Caption);
    tokenLink_->setObjectName(QStringLiteral("tokenLink"));
    tokenLink_->setTextFormat(Qt::RichText);
    tokenLink_->setOpenExternalLinks(true);
    tokenLayout->addWidget(apiToken_);
    tokenLayout->addWidget(tokenHint_);
    tokenLayout->addWidget(tokenLink_);
    form->addWidget(tokenBox);

    apiVersionBox_ = new QGroupBox(FixedTexts::kSelfHostedApiVersion);
    auto *versionLayout = new QVBoxLayout(apiVersionBox_);
    apiVersion_ = new QLineEdit;
    apiVersion_->setObjectName(QStringLiteral("apiVersion"));
    apiVersion_->setPlaceholderText(FixedTexts::kSelfHostedApiVersionPlaceholder);
    versionLayout->addWidget(apiVersion_);
    versionLayout->addWidget(note(FixedTexts::kSelfHostedApiVersionNote, Style::Color::Secondary));
    form->addWidget(apiVersionBox_);
    form->addStretch(1);
    column->addLayout(form, 1);
    column->addWidget(SheetHeader::divider());

    auto *footer = new QHBoxLayout;
    footer->setContentsMargins(16, 10, 16, 10);
    footer->addStretch(1);
    auto *cancel = new QPushButton(FixedTexts::kSelfHostedCancel);
    cancel->setObjectName(QStringLiteral("cancel"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    save_ = new QPushButton(FixedTexts::kSelfHostedSave);
    save_->setObjectName(QStringLiteral("save"));
    // Pressing Enter triggers save(), which checks canSave() again itself.
    save_->setDefault(true);
    ButtonStyle::prominent(save_);
    connect(save_, &QPushButton::clicked, this, &AddSelfHostedStoreSheet::save);
    footer->addWidget(cancel);
    footer->addWidget(save_);
    column->addLayout(footer);

    connect(picker_, &QComboBox::currentIndexChanged, this, &AddSelfHostedStoreSheet::frameworkChanged);
    // The version field is not connected here because it plays no part in canSave().
    for (QLineEdit *field : {storeName_, storeUrl_, apiToken_})
        connect(field, &QLineEdit::textChanged, this, &AddSelfHostedStoreSheet::updateSaveButton);
    // Sets the initial hints and Save state, since neither signal has fired yet.
    frameworkChanged();
    updateSaveButton();
}

SelfHostedFramework AddSelfHostedStoreSheet::framework() const
{
    // For an index outside the list, such as -1 on an empty picker, value() gives a
    // default-constructed framework.
    return SelfHostedFramework::allCases().value(picker_->currentIndex());
}

// Changes only hints and visibility, never field contents, so typed values survive a change of
// framework.
void AddSelfHostedStoreSheet::frameworkChanged()
{
    const SelfHostedFramework chosen = framework();
    warning_->setVisible(chosen.isComingSoon());
    storeUrl_->setPlaceholderText(SelfHostedTexts::storeUrlPlaceholder(chosen));
    tokenHint_->setText(SelfHostedTexts::tokenHint(chosen));
    tokenLink_->setText(linkHtml(chosen.tokenSetupDocUrl(), FixedTexts::kSelfHostedHowToGetToken));
    apiVersionBox_->setVisible(chosen == SelfHostedFramework::Shopify);
}

bool AddSelfHostedStoreSheet::canSave() const
{
    const auto blank = [](const QLineEdit *field) { return text::trimSpacesAndTabs(field->text()).isEmpty(); };
    if (blank(storeName_) || blank(storeUrl_) || blank(apiToken_))
        return false;
    const QString url = storeUrl_->text();
    return url.startsWith(QLatin1String("http://")) || url.startsWith(QLatin1String("https://"));
}

void AddSelfHostedStoreSheet::updateSaveButton()
{
    save_->setEnabled(canSave());
}

void AddSelfHostedStoreSheet::save()
{
    if (!canSave())
        return;
    SelfHostedTarget target;
    target.id = text::newUuid();
    target.framework = framework();
    target.storeUrl = text::trimSpacesAndTabs(storeUrl_->text());
    target.storeName = text::trimSpacesAndTabs(storeName_->text());
    // Derived from the framework and the id, so both must be set first.
    target.keychainRef = SelfHostedTargetStore::newKeychainRef(target.framework, target.id);
    // Kept even when the field is hidden because another framework was chosen last.
    const QString version = text::trimSpacesAndTabs(apiVersion_->text());
    // A blank version leaves apiVersion unset rather than storing an empty string.
    if (!version.isEmpty())
        target.apiVersion = version;
    target.status = SelfHostedTarget::Status::Unverified;
    target.createdAt = QDateTime::currentDateTimeUtc();
    // The token is passed as typed, without trimming, unlike the name and address.
    store_.add(target, apiToken_->text());
    // Closes the dialog, which then deletes itself because of WA_DeleteOnClose.
    accept();
}

} // namespace zd
