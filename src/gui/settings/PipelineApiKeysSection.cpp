/*
 * Shows the pipeline's five API keys in three provider blocks, each with a bold title, masked
 * fields, a flat button that opens the provider's key page and a small hint. Any edit sends all
 * five field values to SettingsModel::setApiKeys, and the save button calls saveApiKeys. render
 * copies the model's keys and save outcome back in on every model change; a language change
 * re-translates and then re-renders.
 */
#include "gui/settings/PipelineApiKeysSection.h"

#include "core/l10n/L10n.h"
#include "gui/FixedTexts.h"
#include "gui/settings/SettingsModel.h"
#include "gui/settings/SettingsWidgets.h"
#include "gui/widgets/Controls.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace zd {

namespace {

// One provider's block: its texts' keys, its key page, and its fields (indexes into the
// section's fields, in the order of PipelineApiKeys).
struct ProviderBlock {
    const char *titleKey;
    const char *linkKey;
    const char *hintKey;
    const char *page;
    // Indexes into the section's fields_ and into kPlaceholders; the first index of a block also
    // gets the block's link button.
    std::vector<int> fields;
};

// Built once on first call and shared afterwards. The blocks take indexes {0,1}, {2,3} and {4},
// which together use each of 0 to 4 once, so every slot of fields_ gets a field.
const std::array<ProviderBlock, 3> &providerBlocks()
{
    static const std::array<ProviderBlock, 3> blocks{{
        {"settings.keys_tencent",
         "settings.keys_tencent_link",
         "settings.keys_tencent_hint",
         "https://console.cloud.tencent.com/cam/capi",
         {0, 1}},
        {"settings.keys_baidu",
         "settings.keys_baidu_link",
         "settings.keys_baidu_hint",
         "https://fanyi-api.baidu.com/manage/developer",
         {2, 3}},
        {"settings.keys_google",
         "settings.keys_google_link",
         "settings.keys_google_hint",
         "https://console.cloud.google.com/apis/credentials",
         {4}},
    }};
    return blocks;
}

// Indexed by field number in PipelineApiKeys order, matching the field indexes of the provider
// blocks.
const std::array<const QString *, 5> kPlaceholders{&FixedTexts::kTencentSecretId, &FixedTexts::kTencentSecretKey,
                                                   &FixedTexts::kBaiduAppId, &FixedTexts::kBaiduSecret,
                                                   &FixedTexts::kGoogleCloudKey};

// A flat, borderless button drawn like a blue caption link, with a pointing-hand cursor.
QPushButton *linkButton()
{
    auto *link = new QPushButton;
    link->setFlat(true);
    link->setCursor(Qt::PointingHandCursor);
    link->setFont(Style::font(Style::Text::Caption));
    link->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0 4px; }"));
    Style::setTextColor(link, Style::color(Style::Color::Blue));
    return link;
}

} // namespace

PipelineApiKeysSection::PipelineApiKeysSection(SettingsModel &model, L10n &l10n, QWidget *parent)
    : QGroupBox(parent), model_(model), l10n_(l10n), intro_(SettingsWidgets::caption()),
      save_(Controls::accentButton()), saved_(SettingsWidgets::savedMark()),
      problems_(new SettingsWidgets::EnvProblemLines), secretError_(new SettingsWidgets::SecretErrorLine),
      tip_(SettingsWidgets::caption())
{
    auto *column = new QVBoxLayout(this);
    column->setSpacing(6);
    column->addWidget(intro_);

    for (size_t b = 0; b < providerBlocks().size(); ++b) {
        const ProviderBlock &block = providerBlocks()[b];
        titles_[b] = Style::label(QString(), Style::Text::Caption, Style::Color::Secondary);
        QFont bold = titles_[b]->font();
        bold.setWeight(QFont::DemiBold);
        titles_[b]->setFont(bold);
        // Extra space before every block except the first.
        if (b > 0)
            column->addSpacing(4);
        column->addWidget(titles_[b]);
        for (size_t i = 0; i < block.fields.size(); ++i) {
            const int index = block.fields[i];
            auto *field = new QLineEdit;
            field->setEchoMode(QLineEdit::Password);
            field->setPlaceholderText(*kPlaceholders[index]);
            fields_[index] = field;
            // The lambda reads fields_ only when the user edits, after the constructor has filled
            // all five slots, so fields of later blocks not being built yet at connect time does
            // not matter. Each edit sends the complete set of five.
            connect(field, &QLineEdit::textEdited, this, [this] {
                model_.setApiKeys({fields_[0]->text(), fields_[1]->text(), fields_[2]->text(), fields_[3]->text(),
                                   fields_[4]->text()});
            });
            // The first field of a block shares its row with the link button; any later field of
            // that block stands alone.
            if (i == 0) {
                auto *row = new QHBoxLayout;
                row->addWidget(field, 1);
                links_[b] = linkButton();
                // Each block's URL is captured by value, so every button opens its own page.
                const QUrl page(QString::fromLatin1(block.page));
                connect(links_[b], &QPushButton::clicked, this, [page] { QDesktopServices::openUrl(page); });
                row->addWidget(links_[b]);
                column->addLayout(row);
            } else {
                column->addWidget(field);
            }
        }
        hints_[b] = SettingsWidgets::caption();
        hints_[b]->setFont(Style::systemFont(10));
        column->addWidget(hints_[b]);
    }

    column->addSpacing(4);
    auto *saveRow = new QHBoxLayout;
    saveRow->addWidget(save_);
    saveRow->addStretch(1);
    column->addLayout(saveRow);
    // Under the button: it names the files, which may take more than the row's width.
    saved_->label()->setWordWrap(true);
    column->addWidget(saved_);
    column->addWidget(secretError_);
    column->addWidget(problems_);
    connect(save_, &QPushButton::clicked, this, [this] { model_.saveApiKeys(); });

    column->addSpacing(4);
    tip_->setFont(Style::systemFont(10));
    column->addWidget(tip_);

    retranslate();
    render();
    connect(&model_, &SettingsModel::changed, this, &PipelineApiKeysSection::render);
    connect(&l10n_, &L10n::langChanged, this, [this] {
        retranslate();
        render();
    });
}

void PipelineApiKeysSection::retranslate()
{
    setTitle(l10n_.t(QStringLiteral("settings.keys_title")));
    intro_->setText(l10n_.t(QStringLiteral("settings.keys_intro")));
    for (size_t b = 0; b < providerBlocks().size(); ++b) {
        const ProviderBlock &block = providerBlocks()[b];
        titles_[b]->setText(l10n_.t(QString::fromLatin1(block.titleKey)));
        links_[b]->setText(l10n_.t(QString::fromLatin1(block.linkKey)));
        hints_[b]->setText(l10n_.t(QString::fromLatin1(block.hintKey)));
    }
    save_->setText(l10n_.t(QStringLiteral("settings.save_keys")));
    tip_->setText(l10n_.t(QStringLiteral("settings.keys_tip")));
}

void PipelineApiKeysSection::render()
{
    const PipelineApiKeys &keys = model_.apiKeys();
    const std::array<const QString *, 5> values{&keys.tencentSecretId, &keys.tencentSecretKey, &keys.baiduAppId,
                                                &keys.baiduSecret, &keys.googleTranslateKey};
    // fields_ and values are in the same PipelineApiKeys order; showText is given each field and
    // its model value.
    for (size_t i = 0; i < fields_.size(); ++i)
        SettingsWidgets::showText(fields_[i], *values[i]);
    const std::optional<QString> saved = model_.apiKeysSavedText(l10n_);
    saved_->setText(saved.value_or(QString()));
    // The mark shows only when the model flags the keys as saved and also has a text for it; the
    // text is cleared when there is none.
    saved_->setVisible(model_.apiKeysSaved() && saved.has_value());
    secretError_->render(model_.secretError(SettingsModel::SecretWrite::ApiKeys), l10n_);
    problems_->render(model_.apiKeysEnvProblems(), l10n_);
}

} // namespace zd
