/*
 * Tests the chat's model choice, from the stored "llm_provider" and "llm_model" settings through
 * to what every screen shows. Most tests write those two settings in the standard settings of the
 * temporary home, build a fresh ModelChoiceState and ModelBar, and check the chip, the popover,
 * the custom picker sheet and what they write back. Other tests cover the local model's status row
 * for each supervisor status, line-limited labels, the router benchmark's pass rates and its run
 * lifecycle with a gated router, and one provider rule shared by the chip, the popover, the local
 * row, the chat turn and Settings. Pop-up sheets and popovers close asynchronously, so tests wait
 * for their pointers to go null before reading state again.
 */
#include "ChatScreenSupport.h"
#include "GuiTestSupport.h"

#include "core/UserDefaults.h"
#include "gui/FixedTexts.h"
#include "gui/chat/BenchView.h"
#include "gui/chat/ChatView.h"
#include "gui/chat/CustomLLMPickerSheet.h"
#include "gui/chat/LocalModelStatusRow.h"
#include "gui/chat/ModelBar.h"
#include "gui/chat/ModelChoice.h"
#include "gui/chat/ModelPopover.h"
#include "gui/settings/SettingsModel.h"
#include "gui/settings/SettingsView.h"
#include "gui/widgets/Icons.h"
#include "gui/widgets/LinesLabel.h"
#include "gui/widgets/Spinner.h"
#include "gui/widgets/Style.h"
#include "llm/ToolUseQuality.h"

#include <QCheckBox>
#include <QComboBox>
#include <QJsonDocument>
#include <QListView>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QThreadPool>
#include <QVBoxLayout>

#include <condition_variable>
#include <mutex>

namespace zd {
namespace {

using Kind = LocalLLMRunner::Status::Kind;
using Look = LocalModelRowLook;
using Status = LocalLLMRunner::Status;

// The two keys in the standard settings that the choice state reads and the popover rows and
// picker write.
const QString kProvider = QStringLiteral("llm_provider");
const QString kModel = QStringLiteral("llm_model");

// The colour a widget paints its text with, taken from its palette's foreground role, so tests can
// check which Style colour was set.
QColor textColour(const QWidget *widget)
{
    return widget->palette().color(widget->foregroundRole());
}

// Renders a symbol in a Style colour at a square pixel size, for pixel-by-pixel comparison with
// the pixmap a label shows.
QImage symbolImage(const QString &name, Style::Color colour, int size)
{
    return Icons::symbol(name, Style::color(colour)).pixmap(size, size).toImage();
}

// Returns nullopt when the key is absent, which lets tests tell a removed setting from a stored
// empty string.
std::optional<QString> stored(const QString &key)
{
    return UserDefaults::standard().string(key);
}

// Stores the two settings; nothing removes a setting.
void storeChoice(const std::optional<QString> &provider, const std::optional<QString> &model)
{
    // A nullopt removes the key, so each case starts from exactly the settings it names, with
    // nothing left over from the case before it.
    UserDefaults settings = UserDefaults::standard();
    if (provider)
        settings.set(kProvider, *provider);
    else
        settings.remove(kProvider);
    if (model)
        settings.set(kModel, *model);
    else
        settings.remove(kModel);
}

// Builds the bar anew for every case, because the choice state reads the settings only when it is
// made, or when the window becomes active again.
class ModelBarTest : public test::GuiTest {
protected:
    // A model bar over the standard provider table, shown in a window of its own.
    ModelBar &openBar()
    {
        // The standard provider table; what the chip shows for unknown or empty ids comes from the
        // defaults in this table.
        choice = std::make_unique<ModelChoiceState>(LLM_PROVIDERS());
        window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(window.get());
        // The window owns the bar, so the raw pointer is only valid until the window is reset;
        // each new openBar replaces both of them.
        bar = new ModelBar(*choice, l10n, window.get());
        layout->addWidget(bar);
        window->resize(600, 60);
        window->show();
        // Lets layout and show events run, so the tests that follow read settled sizes and
        // visibility.
        QCoreApplication::processEvents();
        return *bar;
    }

    // The window and the bar go first, because the bar holds a reference to the choice state.
    ~ModelBarTest() override
    {
        window.reset();
        choice.reset();
    }

    std::unique_ptr<ModelChoiceState> choice;
    std::unique_ptr<QWidget> window;
    ModelBar *bar = nullptr;
};

// What the chip and the popover show for a stored choice.
TEST_F(ModelBarTest, ChipAndPopoverShowTheDerivedProviderModelAndNote)
{
    // Dereferenced at once: this model id is expected to have a tool-use warning, and the last
    // case expects that warning as its note.
    const QString weakWarning = *modelToolUseWarning(QStringLiteral("qwen2.5-vl-72b-instruct"), QStringLiteral("en"));
    // Worked rows: with nothing stored, the chip shows DeepSeek and its default, deepseek-chat. An
    // unknown id falls back to the built-in cloud provider. An empty stored model takes the
    // provider's default, qwen3.6-plus. The older Claude id is shown as claude-haiku-4-5, while
    // the subtitle keeps the stored id. The subtitle for an own key reads "Current: name · stored
    // model", so an empty stored model leaves the text ending in "· ".
    const struct {
        const char *name;
        std::optional<QString> provider, model;
        QString providerName, shownModel;
        bool vision, builtInSelected;
        QString ownKeySubtitle;
        std::optional<ModelNote> note;
    } cases[] = {
        {"unset", std::nullopt, std::nullopt, "DeepSeek", "deepseek-chat", false, false, "Current: DeepSeek · ", {}},
        {"built-in",
         QStringLiteral("zadodeduv-cloud"),
         QStringLiteral("zadodeduv-mini"),
         "Zadodeduv Cloud (Free)",
         "zadodeduv-mini",
         false,
         true,
         "Use your own API key (Claude / GPT / Qwen, etc.)",
         {}},
        {"unknown id",
         QStringLiteral("nowhere"),
         QString(),
         "Zadodeduv Cloud (Free)",
         "zadodeduv-mini",
         false,
         false,
         "Current: Zadodeduv Cloud (Free) · ",
         {}},
        {"own key, empty model",
         QStringLiteral("qwen"),
         QString(),
         "Qwen (Alibaba Cloud)",
         "qwen3.6-plus",
         false,
         false,
         "Current: Qwen (Alibaba Cloud) · ",
         {}},
        {"older Claude id",
         QStringLiteral("claude"),
         QStringLiteral("claude-haiku-35"),
         "Claude (Anthropic)",
         "claude-haiku-4-5",
         false,
         false,
         "Current: Claude (Anthropic) · claude-haiku-35",
         {}},
        {"vision model", QStringLiteral("qwen"), QStringLiteral("Qwen2-VL"), "Qwen (Alibaba Cloud)", "Qwen2-VL", true,
         false, "Current: Qwen (Alibaba Cloud) · Qwen2-VL",
         ModelNote{ModelNote::Kind::Vision, QStringLiteral("Vision model — can analyze screenshots")}},
        {"weak vision model", QStringLiteral("qwen"), QStringLiteral("qwen2.5-vl-72b-instruct"), "Qwen (Alibaba Cloud)",
         "qwen2.5-vl-72b-instruct", true, false, "Current: Qwen (Alibaba Cloud) · qwen2.5-vl-72b-instruct",
         ModelNote{ModelNote::Kind::Warning, weakWarning}},
    };
    // Each case gets its own window, which is reset at the end of the case, so no popover or chip
    // carries over to the next one.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Stored before openBar, because the new choice state reads the settings only at
        // construction.
        storeChoice(c.provider, c.model);
        ModelBar &modelBar = openBar();
        const ShownModel shown = choice->shown();
        EXPECT_EQ(providerDisplayName(shown.provider, l10n), c.providerName);
        EXPECT_EQ(shown.model, c.shownModel);
        EXPECT_EQ(shown.vision, c.vision);
        EXPECT_EQ(shown.builtInSelected, c.builtInSelected);
        // A plain model has no note; a vision model gets the Vision note unless its tool-use
        // warning replaces it with a Warning note.
        EXPECT_EQ(modelNote(shown, QStringLiteral("en")), c.note);

        ModelChip &chip = *modelBar.chip();
        EXPECT_EQ(chip.provider->text(), c.providerName);
        EXPECT_EQ(chip.model->text(), c.shownModel);
        // The model text is purple exactly when the model is a vision model.
        EXPECT_EQ(textColour(chip.model) == Style::color(Style::Color::Purple), c.vision);
        // A 10 px eye symbol in purple for a vision model, otherwise a brain symbol in the
        // secondary colour.
        EXPECT_EQ(chip.symbol->pixmap().toImage(),
                  c.vision ? symbolImage(QStringLiteral("eye.fill"), Style::Color::Purple, 10)
                           : symbolImage(QStringLiteral("brain"), Style::Color::Secondary, 10));

        // Made before the first click, so the spy records both the opening and the closing.
        QSignalSpy shownSpy(&modelBar, &ModelBar::popoverShownChanged);
        chip.click();
        ModelPopover *popover = modelBar.popover();
        ASSERT_TRUE(popover);
        EXPECT_TRUE(popover->isVisible());
        // Exactly one of the two rows is selected, matching whether the built-in model is the
        // current one.
        EXPECT_EQ(popover->builtInRow()->isSelected(), c.builtInSelected);
        EXPECT_EQ(popover->ownKeyRow()->isSelected(), !c.builtInSelected);
        const QStringList texts = test::visibleTexts(popover);
        // On failure, prints every visible text joined by bars, to show what the subtitle actually
        // was.
        EXPECT_TRUE(texts.contains(c.ownKeySubtitle)) << texts.join(QLatin1Char('|')).toStdString();
        // Compares as optionals: when there is no note, the popover must not have a note label at
        // all.
        EXPECT_EQ(popover->note() ? std::optional(popover->note()->text()) : std::nullopt,
                  c.note ? std::optional(c.note->text) : std::nullopt);
        // The chip again closes it and clears the flag.
        chip.click();
        // The popover is deleted later, not at once, so the test waits for the bar to drop its
        // pointer.
        EXPECT_TRUE(test::waitUntil([&] { return !modelBar.popover(); }));
        // One signal for opening and one for closing; the last carries false.
        EXPECT_EQ(shownSpy.count(), 2);
        EXPECT_FALSE(shownSpy.last().at(0).toBool());
        // Resets the window before the next case, since openBar replaces the choice state that the
        // old bar refers to.
        window.reset();
    }
}

// The language is switched before the bar is built, so every popover text comes out in Chinese.
TEST_F(ModelBarTest, PopoverTextsFollowTheLanguage)
{
    storeChoice(QStringLiteral("zadodeduv-cloud"), QStringLiteral("zadodeduv-mini"));
    l10n.setLang(QStringLiteral("zh"));
    // togglePopover opens the same popover that a click on the chip opens.
    openBar().togglePopover();
    const QStringList texts = test::visibleTexts(bar->popover());
    for (const QString &expected :
         {QStringLiteral("模型选择"), QStringLiteral("Zadodeduv Cloud (免费)"), QStringLiteral("免费"),
          QStringLiteral("无需 API Key,开箱即用 · zadodeduv-mini"), QStringLiteral("自定义 LLM"),
          QStringLiteral("使用您自己的 API Key (Claude / GPT / Qwen 等)")})
        EXPECT_TRUE(texts.contains(expected)) << expected.toStdString();
}

// The built-in row writes both keys and closes the popover. The own-key row only closes the
// popover and opens the custom picker.
TEST_F(ModelBarTest, BuiltInRowWritesTheBuiltInModelAndOwnKeyRowOpensThePicker)
{
    // Starts on an outside provider with no model stored, so the built-in row has something to
    // change.
    storeChoice(QStringLiteral("deepseek"), std::nullopt);
    ModelBar &modelBar = openBar();
    modelBar.togglePopover();
    modelBar.popover()->builtInRow()->click();
    // The settings are read only after the popover is gone, once the row's click has been fully
    // handled.
    EXPECT_TRUE(test::waitUntil([&] { return !modelBar.popover(); }));
    EXPECT_EQ(stored(kProvider), QStringLiteral("zadodeduv-cloud"));
    EXPECT_EQ(stored(kModel), QStringLiteral("zadodeduv-mini"));
    // The chip shows the new model without a reopen or a window activation.
    EXPECT_EQ(modelBar.chip()->model->text(), QStringLiteral("zadodeduv-mini"));

    modelBar.togglePopover();
    modelBar.popover()->ownKeyRow()->click();
    EXPECT_TRUE(test::waitUntil([&] { return !modelBar.popover(); }));
    ASSERT_TRUE(modelBar.pickerSheet());
    EXPECT_TRUE(modelBar.pickerSheet()->isVisible());
    // Window-modal: the sheet blocks its parent window, not the whole application.
    EXPECT_EQ(modelBar.pickerSheet()->windowModality(), Qt::WindowModal);
    // Opening the picker writes nothing.
    EXPECT_EQ(stored(kProvider), QStringLiteral("zadodeduv-cloud"));
}

// The bar does not follow writes to the settings on its own; a WindowActivate event on its window
// makes it read them again.
TEST_F(ModelBarTest, ASettingChangedElsewhereShowsWhenTheWindowBecomesActive)
{
    storeChoice(QStringLiteral("deepseek"), std::nullopt);
    ModelBar &modelBar = openBar();
    storeChoice(QStringLiteral("openai"), QStringLiteral("gpt-4o-mini"));
    // Before activation the chip still shows the provider that was stored at open.
    EXPECT_EQ(modelBar.chip()->model->text(), QStringLiteral("deepseek-chat"));
    QEvent activate(QEvent::WindowActivate);
    QCoreApplication::sendEvent(window.get(), &activate);
    EXPECT_EQ(modelBar.chip()->provider->text(), QStringLiteral("OpenAI"));
    EXPECT_EQ(modelBar.chip()->model->text(), QStringLiteral("gpt-4o-mini"));
}

// The row for each state of the local model's supervisor.
TEST(LocalModelRowLookTest, EveryStatusHasItsLeadingElementTextAndControl)
{
    // A look is worked out from the status, the runner's message and the language, with no widget
    // involved.
    L10n l10n;
    l10n.setLang(QStringLiteral("en"));
    const QString message = QStringLiteral("message of the runner");
    // Designated initializers leave every other field at its default, and the whole look is
    // compared, so each look also states that it has no symbol, control or colour it does not
    // list.
    const Look downloading{.leading = Look::Leading::Progress, .progress = 0.25, .text = message};
    const Look starting{.leading = Look::Leading::Spinner, .text = message};
    const Look warning{.symbol = QStringLiteral("exclamationmark.triangle.fill"),
                       .symbolColor = Style::Color::Orange,
                       .text = message,
                       .textColor = Style::Color::Orange,
                       .control = Look::Control::Retry};
    const Look memory{.symbol = QStringLiteral("memorychip.fill"),
                      .symbolColor = Style::Color::Red,
                      .text = message,
                      .textColor = Style::Color::Red,
                      .maxLines = 3};
    const Look asleep{.symbol = QStringLiteral("moon.zzz.fill"),
                      .symbolColor = Style::Color::Secondary,
                      .text = QStringLiteral("Local model not started"),
                      .control = Look::Control::Start};
    // A nullopt look means no row at all: a ready supervisor hides it.
    const struct {
        Status status;
        // Both missingBinary and missingModel share the crash look, with an orange warning and
        // Retry; stopped and notStarted share the sleeping look with Start.
        std::optional<Look> look;
    } cases[] = {
        {Status::downloading(0.25), downloading},
        {Status::crashed(-1), warning},
        {Status::notStarted(), asleep},
        {Status::missingBinary(), warning},
        {Status::missingModel(), warning},
        {Status::insufficientMemory(), memory},
        {Status::starting(), starting},
        {Status::ready(), std::nullopt},
        {Status::stopped(), asleep},
    };
    for (const auto &c : cases) {
        // The status's own description names the failing case.
        SCOPED_TRACE(c.status.describe().toStdString());
        EXPECT_EQ(localModelRowLook(c.status, message, l10n), c.look);
    }
    // Without a server the text says when the supervisor last looked for one.
    const QDateTime looked(QDate(2024, 5, 18), QTime(14, 3, 7));
    // Given the time of the last look for a server, a missing binary puts that time before the
    // message.
    EXPECT_EQ(localModelRowLook(Status::missingBinary(), message, l10n, looked)->text,
              QStringLiteral("Checked at 14:03:07 — message of the runner"));
    // A crash ignores the time and keeps the message as it is.
    EXPECT_EQ(localModelRowLook(Status::crashed(1), message, l10n, looked)->text, message);
    l10n.setLang(QStringLiteral("zh"));
    // In Chinese the time comes first, followed by the phrase, in a different word order.
    EXPECT_EQ(localModelRowLook(Status::missingBinary(), message, l10n, looked)->text,
              QStringLiteral("14:03:07 检查结果 — message of the runner"));
}

// The supervisor looks for its executable only in a folder that does not exist, so every start
// ends in missingBinary.
class LocalModelStatusRowTest : public test::GuiTest {
protected:
    // A supervisor in the temporary home whose executable is missing.
    LocalLLMRunner runner{
        LocalLLMRunner::Options{.resourceDirs = {homeFile(QStringLiteral("no-resources"))}, .l10n = &l10n}};
};

TEST_F(LocalModelStatusRowTest, StartThenRetryAskTheSupervisorAgainAndTheRowFollowsIt)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *row = new LocalModelStatusRow(runner, l10n, &window);
    layout->addWidget(row);
    window.resize(600, 60);
    window.show();
    QCoreApplication::processEvents();
    // The row stays hidden until it is told that the built-in model is the one shown.
    EXPECT_FALSE(row->isVisible()) << "shown for an outside provider";

    row->setBuiltInShown(true);
    ASSERT_TRUE(row->isVisible());
    EXPECT_EQ(row->message()->text(), QStringLiteral("Local model not started"));
    EXPECT_TRUE(row->control()->isVisible());
    EXPECT_EQ(row->control()->text(), QStringLiteral("Start"));
    // The row's symbol is drawn at the height of the Caption2 font, so the expected image is
    // rendered at that size.
    const int size = QFontMetrics(Style::font(Style::Text::Caption2)).height();
    EXPECT_EQ(row->symbol()->pixmap().toImage(),
              symbolImage(QStringLiteral("moon.zzz.fill"), Style::Color::Secondary, size));

    QSignalSpy statuses(&runner, &LocalLLMRunner::statusChanged);
    row->control()->click();
    // Start asks the supervisor to run; it looks for the binary, does not find it, and publishes
    // missingBinary asynchronously.
    ASSERT_TRUE(test::waitUntil([&] { return runner.status() == Status::missingBinary(); }));
    // The message of the look, after the time it was made.
    const auto lookText = [&] {
        return QStringLiteral("Checked at %1 — %2")
            .arg(runner.serverLookedAt().toString(QStringLiteral("HH:mm:ss")), runner.statusMessage());
    };
    ASSERT_TRUE(runner.serverLookedAt().isValid());
    EXPECT_EQ(row->message()->text(), lookText());
    EXPECT_EQ(textColour(row->message()), Style::color(Style::Color::Orange));
    EXPECT_EQ(row->control()->text(), QStringLiteral("Retry"));
    EXPECT_EQ(row->symbol()->pixmap().toImage(),
              symbolImage(QStringLiteral("exclamationmark.triangle.fill"), Style::Color::Orange, size));
    EXPECT_FALSE(row->progressBar()->isVisible());
    EXPECT_FALSE(row->spinner()->isVisible());

    // Retry looks again: the supervisor publishes its status anew, and the row the new look.
    const qsizetype before = statuses.count();
    const QDateTime firstLook = runner.serverLookedAt();
    row->control()->click();
    ASSERT_TRUE(test::waitUntil([&] { return statuses.count() > before; }));
    EXPECT_EQ(runner.status(), Status::missingBinary());
    EXPECT_TRUE(row->isVisible());
    // Greater or equal, since two looks close together can share the same time.
    EXPECT_GE(runner.serverLookedAt(), firstLook);
    EXPECT_EQ(row->message()->text(), lookText());

    // Hiding the built-in model hides the row again, whatever the supervisor's status.
    row->setBuiltInShown(false);
    EXPECT_FALSE(row->isVisible());
}

TEST(LinesLabelTest, ATextOfAnyLengthStaysWithinItsWidthAndLines)
{
    // A long text with spaces to break at, and a path with no spaces, which can only be broken
    // inside words.
    const QString words = QStringLiteral("本地 AI 模型需要 16 GB+ 内存的电脑，本机只有 8 GB。").repeated(40);
    const QString path = QStringLiteral("/very/long/path/without/any/space/").repeated(30);
    for (const QString &text : {words, path, QStringLiteral("short")}) {
        // Both the one-line and the three-line limit must hold for every text.
        for (int lines : {1, 3}) {
            LinesLabel label(lines);
            label.setText(text);
            // The lines shown at a width of 200 px: at least one, no more than the limit, and each
            // one no wider than 200 px.
            const QStringList shown = label.lines(200);
            EXPECT_GE(shown.size(), 1);
            EXPECT_LE(shown.size(), lines);
            for (const QString &line : shown)
                EXPECT_LE(label.fontMetrics().horizontalAdvance(line), 200) << line.toStdString();
            // The full text is kept in the label; only what is shown is cut.
            EXPECT_EQ(label.text(), text);
            // The height asked for at 200 px never goes beyond the line limit.
            EXPECT_LE(label.heightForWidth(200), lines * label.fontMetrics().lineSpacing());
        }
    }
    LinesLabel label(3);
    label.setText(QStringLiteral("short"));
    // A short text is shown as its one line, unchanged.
    EXPECT_EQ(label.lines(200), QStringList{QStringLiteral("short")});
}

// Reuses the model bar fixture, so each picker belongs to a bar built over the settings stored
// just before.
class PickerSheetTest : public ModelBarTest {
protected:
    CustomLLMPickerSheet &openPicker()
    {
        // Opens the sheet straight from the bar, without going through the popover.
        openBar().openCustomPicker();
        CustomLLMPickerSheet *sheet = bar->pickerSheet();
        EXPECT_TRUE(sheet);
        QCoreApplication::processEvents();
        return *sheet;
    }

    // The entry texts of a menu in order, for comparing whole menus.
    static QStringList entries(const QComboBox *menu)
    {
        QStringList out;
        for (int i = 0; i < menu->count(); ++i)
            out << menu->itemText(i);
        return out;
    }
};

// The sheet's drafts start from the stored choice, and Confirm writes them back unchanged.
TEST_F(PickerSheetTest, ShowingFillsTheDraftsFromTheStoredChoice)
{
    // Worked rows: a built-in choice starts the drafts at openai and gpt-4o, index 0. An empty id
    // behaves like an unset one and gives deepseek at index 5. A model missing from the provider's
    // list stays in the draft with no menu selection (-1). An unknown id stays in the draft,
    // selects no provider, and hides the model section.
    const struct {
        const char *name;
        std::optional<QString> provider, model;
        QString draftProvider, draftModel;
        int providerIndex; // -1: no selection
        bool modelSection;
        int modelIndex;
    } cases[] = {
        {"built-in", QStringLiteral("zadodeduv-cloud"), QStringLiteral("zadodeduv-mini"), "openai", "gpt-4o", 0, true,
         0},
        {"empty id: as unset", QString(), QString(), "deepseek", "deepseek-chat", 5, true, 0},
        {"unset: deepseek", std::nullopt, std::nullopt, "deepseek", "deepseek-chat", 5, true, 0},
        {"stored model", QStringLiteral("qwen"), QStringLiteral("qwen-max"), "qwen", "qwen-max", 6, true, 1},
        {"model off the list", QStringLiteral("claude"), QStringLiteral("my-model"), "claude", "my-model", 2, true, -1},
        {"unknown id", QStringLiteral("nowhere"), QStringLiteral("m1"), "nowhere", "m1", -1, false, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        storeChoice(c.provider, c.model);
        CustomLLMPickerSheet &sheet = openPicker();
        // The sheet has a fixed size.
        EXPECT_EQ(sheet.size(), QSize(380, 320));
        EXPECT_EQ(sheet.draftProviderId(), c.draftProvider);
        EXPECT_EQ(sheet.draftModel(), c.draftModel);
        EXPECT_EQ(sheet.providerMenu()->currentIndex(), c.providerIndex);
        EXPECT_EQ(sheet.modelSection()->isVisible(), c.modelSection);
        EXPECT_EQ(sheet.modelMenu()->currentIndex(), c.modelIndex);
        // Confirm writes the drafts as they are.
        sheet.confirmButton()->click();
        EXPECT_EQ(stored(kProvider), c.draftProvider);
        EXPECT_EQ(stored(kModel), c.draftModel);
        // The sheet is deleted later, so the test waits for the bar to drop its pointer before the
        // window goes.
        EXPECT_TRUE(test::waitUntil([&] { return !bar->pickerSheet(); }));
        window.reset();
    }
}

// The provider menu lists only the outside providers, in table order, and marks vision models with
// an icon.
TEST_F(PickerSheetTest, ListsTheOutsideProvidersAndMarksVisionModels)
{
    storeChoice(QStringLiteral("qwen"), QString());
    CustomLLMPickerSheet &sheet = openPicker();
    QStringList names;
    for (const LLMProviderConfig &row : GLOBAL_AND_CHINA_PROVIDERS())
        names << providerDisplayName(row, l10n);
    EXPECT_EQ(entries(sheet.providerMenu()), names);
    EXPECT_TRUE(names.contains(QStringLiteral("API Mirror (China Proxy)")));
    const QComboBox &models = *sheet.modelMenu();
    EXPECT_EQ(entries(&models), findLLMProvider(QStringLiteral("qwen"))->models);
    for (int i = 0; i < models.count(); ++i) {
        const QString name = models.itemText(i);
        // Mirrors hasVisionMark's rule: "vl" or "vision" anywhere, in any case. Only the entries
        // matching it may have an icon.
        const bool vision = name.contains(QLatin1String("vl"), Qt::CaseInsensitive) ||
                            name.contains(QLatin1String("vision"), Qt::CaseInsensitive);
        EXPECT_EQ(!models.itemIcon(i).isNull(), vision) << name.toStdString();
    }
    // The bare function: "v-l" and the empty name carry no mark.
    for (const auto &[name, mark] :
         {std::pair{"qwen2.5-VL-3b", true}, {"Vision-pro", true}, {"qwen-max", false}, {"v-l", false}, {"", false}})
        EXPECT_EQ(hasVisionMark(QString::fromUtf8(name)), mark) << name;
}

// Picking a weak model shows its warning; picking another provider resets the draft model to that
// provider's default.
TEST_F(PickerSheetTest, ChangingTheProviderTakesItsDefaultAndTheWarningFollowsTheModel)
{
    storeChoice(QStringLiteral("qwen"), QString());
    CustomLLMPickerSheet &sheet = openPicker();
    EXPECT_FALSE(sheet.warning()->isVisible());
    // A weak model shows the warning, a good one removes it.
    sheet.modelMenu()->setCurrentIndex(sheet.modelMenu()->findText(QStringLiteral("qwen2.5-vl-72b-instruct")));
    EXPECT_EQ(sheet.draftModel(), QStringLiteral("qwen2.5-vl-72b-instruct"));
    EXPECT_TRUE(sheet.warning()->isVisible());
    EXPECT_EQ(sheet.warning()->text(), *modelToolUseWarning(sheet.draftModel(), QStringLiteral("en")));
    sheet.modelMenu()->setCurrentIndex(sheet.modelMenu()->findText(QStringLiteral("qwen-max")));
    EXPECT_FALSE(sheet.warning()->isVisible());

    // A picked model gives way to the new provider's default.
    sheet.providerMenu()->setCurrentIndex(sheet.providerMenu()->findData(QStringLiteral("deepseek")));
    EXPECT_EQ(sheet.draftProviderId(), QStringLiteral("deepseek"));
    EXPECT_EQ(sheet.draftModel(), QStringLiteral("deepseek-chat"));
    EXPECT_EQ(sheet.modelMenu()->currentText(), QStringLiteral("deepseek-chat"));
    // Return in the sheet confirms.
    sheet.providerMenu()->setFocus();
    // Return pressed while the provider menu has focus confirms the whole sheet.
    QTest::keyClick(sheet.providerMenu(), Qt::Key_Return);
    EXPECT_EQ(stored(kProvider), QStringLiteral("deepseek"));
    EXPECT_EQ(stored(kModel), QStringLiteral("deepseek-chat"));
    // The chip follows the confirmed choice at once.
    EXPECT_EQ(bar->chip()->provider->text(), QStringLiteral("DeepSeek"));
}

TEST_F(PickerSheetTest, CancelAndTheCloseSymbolWriteNothing)
{
    // Runs the same steps once for Cancel and once for the close symbol.
    for (const bool viaClose : {false, true}) {
        storeChoice(QStringLiteral("zadodeduv-cloud"), QStringLiteral("zadodeduv-mini"));
        CustomLLMPickerSheet &sheet = openPicker();
        // A changed draft provider, so writing nothing is a real difference and not a no-op.
        sheet.providerMenu()->setCurrentIndex(2);
        (viaClose ? sheet.closeButton() : sheet.cancelButton())->click();
        EXPECT_TRUE(test::waitUntil([&] { return !bar->pickerSheet(); }));
        EXPECT_EQ(stored(kProvider), QStringLiteral("zadodeduv-cloud"));
        EXPECT_EQ(stored(kModel), QStringLiteral("zadodeduv-mini"));
        window.reset();
    }
}

// The percentage is rounded half away from zero, and the colour follows the rounded value. 178/179
// is 99.44 %, so 99 and orange; 161/179 is 89.94 %, so 90 and still orange; 160/179 is 89.39 %, so
// 89 and red. 1/8 is exactly 12.5 %, rounding to 13. 199/200 is 99.5 %, rounding to 100 and green.
// 0/0 gives 0 and red, without dividing.
TEST(BenchPassRateTest, RoundsHalfAwayFromZeroAndColoursByThreshold)
{
    const struct {
        int passed, total;
        BenchPassRate rate;
    } cases[] = {
        {179, 179, {100, Style::Color::Green}}, {178, 179, {99, Style::Color::Orange}},
        {161, 179, {90, Style::Color::Orange}}, {160, 179, {89, Style::Color::Red}},
        {1, 8, {13, Style::Color::Red}},        {0, 0, {0, Style::Color::Red}},
        {199, 200, {100, Style::Color::Green}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(benchPassRate(c.passed, c.total), c.rate) << c.passed << "/" << c.total;
}

// A case passes only when the expected and actual labels are equal optionals, so a negative case
// passes only when no label was given.
TEST(BenchCaseTest, PassesOnlyWhenBothLabelsAgree)
{
    const std::optional<QString> none;
    const std::optional<QString> a = QStringLiteral("staticAnswer");
    EXPECT_TRUE(benchCasePassed(none, none));
    EXPECT_TRUE(benchCasePassed(a, a));
    EXPECT_FALSE(benchCasePassed(none, a));
    EXPECT_FALSE(benchCasePassed(a, none));
    EXPECT_FALSE(benchCasePassed(a, QStringLiteral("catalogCount")));
}

// Runs over GuiTest so the view is built inside the fixture's temporary home and language.
class BenchViewTest : public test::GuiTest {};

// The default view uses the reference cases and the built-in router. Its description shows before
// a run and is replaced by the pass rate after one.
TEST_F(BenchViewTest, EveryReferenceCasePassesWithTheBuiltInRouter)
{
    BenchView view;
    view.show();
    EXPECT_TRUE(view.description()->isVisible());
    EXPECT_EQ(view.description()->text(),
              QStringLiteral("179 test cases — covers platformGo (orders/listings/shipping/etc), databaseCount, "
                             "postListings, and 8 negative cases. Press Ctrl+R to run."));
    EXPECT_FALSE(view.passRateLabel()->isVisible());

    QSignalSpy finished(&view, &BenchView::runFinished);
    // The run is asynchronous; runFinished fires once, when every case has a result.
    view.runBench();
    ASSERT_TRUE(test::waitUntil([&] { return finished.count() == 1; }));
    ASSERT_EQ(view.results().size(), ROUTER_BENCH_CASES().size());
    // Results come in the order of the cases.
    for (qsizetype i = 0; i < view.results().size(); ++i) {
        const BenchResult &result = view.results()[i];
        EXPECT_EQ(result.prompt, ROUTER_BENCH_CASES()[i].prompt);
        EXPECT_TRUE(result.passed) << result.prompt.toStdString() << " got "
                                   << result.actualKindLabel.value_or(QStringLiteral("none")).toStdString();
        EXPECT_FALSE(result.id.isEmpty());
    }
    EXPECT_FALSE(view.isRunning());
    EXPECT_FALSE(view.description()->isVisible());
    EXPECT_EQ(view.passRateLabel()->text(), QStringLiteral("179/179 passed (100%)"));
    EXPECT_EQ(textColour(view.passRateLabel()), Style::color(Style::Color::Green));
    // Each latency is truncated to milliseconds before summing, so two results of 1500 µs each
    // give "total: 2 ms", not 3.
    qint64 wholeMs = 0;
    for (const BenchResult &result : view.results())
        wholeMs += result.latencyMicros / 1000;
    EXPECT_EQ(view.totalLabel()->text(), QStringLiteral("total: %1 ms").arg(wholeMs));

    // The failures-only filter shows nothing when everything passed, and everything again when it
    // is off.
    view.onlyFailures()->setChecked(true);
    EXPECT_TRUE(view.shownResults().isEmpty());
    view.onlyFailures()->setChecked(false);
    EXPECT_EQ(view.shownResults().size(), view.results().size());
}

// A router that waits at a gate before each answer and claims every prompt as "staticAnswer".
struct GatedRouter {
    // The mutex guards both counters; the condition variable wakes the worker on allow and the
    // test on entry.
    std::mutex mutex;
    std::condition_variable cv;
    int allowed = 0;
    int entered = 0;

    // Counts the call and wakes waiters before blocking, so the test can see a case has started
    // while it is still held. Each answer uses up one allowance.
    std::optional<QString> answer(const QString &)
    {
        std::unique_lock lock(mutex);
        ++entered;
        cv.notify_all();
        cv.wait(lock, [&] { return allowed > 0; });
        --allowed;
        return QStringLiteral("staticAnswer");
    }
    // Adds n allowances, letting up to n more answers through in total.
    void allow(int n)
    {
        std::lock_guard lock(mutex);
        allowed += n;
        cv.notify_all();
    }
    int enteredCount()
    {
        std::lock_guard lock(mutex);
        return entered;
    }
};

TEST_F(BenchViewTest, RunIsDisabledWhileRunningAndFailuresCanBeShownAlone)
{
    // The router always answers "staticAnswer", so only the middle case passes: the first expects
    // no match, and the last expects another label.
    const QList<RouterBenchCase> cases{{QStringLiteral("hi"), std::nullopt},
                                       {QStringLiteral("你能做什么"), QStringLiteral("staticAnswer")},
                                       {QStringLiteral("catalog size?"), QStringLiteral("catalogCount")}};
    // Shared with the router lambda by copy, so the router outlives any worker still inside
    // answer().
    auto router = std::make_shared<GatedRouter>();
    // Releases a held worker when the test ends early on a failed assertion, so the thread pool is
    // not left blocked.
    const auto release = qScopeGuard([&] { router->allow(1000); });
    BenchView view(nullptr, cases, [router](const QString &prompt) { return router->answer(prompt); });
    view.show();
    view.activateWindow();
    // The Ctrl+R shortcut reaches the view only once its window is active.
    ASSERT_TRUE(test::waitUntil([&] { return view.isActiveWindow(); }));
    QSignalSpy added(&view, &BenchView::resultAdded);
    QSignalSpy finished(&view, &BenchView::runFinished);
    QTest::keyClick(&view, Qt::Key_R, Qt::ControlModifier);
    // The worker is held inside the first case, so the running state can be checked.
    ASSERT_TRUE(test::waitUntil([&] { return router->enteredCount() == 1; }));
    EXPECT_TRUE(view.isRunning());
    EXPECT_FALSE(view.runButton()->isEnabled());
    EXPECT_EQ(view.runButton()->text(), QStringLiteral("Running…"));
    EXPECT_FALSE(view.description()->isVisible());
    // Ctrl+R while running starts nothing more.
    QTest::keyClick(&view, Qt::Key_R, Qt::ControlModifier);

    // One allowance gives exactly one result before the gate closes again.
    router->allow(1);
    ASSERT_TRUE(test::waitUntil([&] { return added.count() == 1; }));
    EXPECT_EQ(view.results().size(), 1);
    router->allow(2);
    ASSERT_TRUE(test::waitUntil([&] { return finished.count() == 1; }));
    // Three entries for three cases: the second Ctrl+R did not start another run.
    EXPECT_EQ(router->enteredCount(), 3);
    EXPECT_TRUE(view.runButton()->isEnabled());
    EXPECT_EQ(view.runButton()->text(), QStringLiteral("Run benchmark"));

    // The negative case answered with a label fails, as does the wrong label.
    ASSERT_EQ(view.results().size(), 3);
    EXPECT_FALSE(view.results()[0].passed);
    EXPECT_TRUE(view.results()[1].passed);
    EXPECT_FALSE(view.results()[2].passed);
    // 1/3 is 33.3 %, which rounds to 33 and is red.
    EXPECT_EQ(view.passRateLabel()->text(), QStringLiteral("1/3 passed (33%)"));
    EXPECT_EQ(textColour(view.passRateLabel()), Style::color(Style::Color::Red));
    view.onlyFailures()->setChecked(true);
    // Only the failures, in case order.
    const QList<BenchResult> shown = view.shownResults();
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[0].prompt, QStringLiteral("hi"));
    EXPECT_EQ(shown[1].prompt, QStringLiteral("catalog size?"));
    // The detail line gives the expected label, the actual label and the latency in µs; a case
    // that expects no label shows "(no match)".
    EXPECT_EQ(
        benchDetailLine(view.results()[2]),
        QStringLiteral("expected: catalogCount · got: staticAnswer · %1 µs").arg(view.results()[2].latencyMicros));
    EXPECT_EQ(benchDetailLine(view.results()[0]),
              QStringLiteral("expected: (no match) · got: staticAnswer · %1 µs").arg(view.results()[0].latencyMicros));
    // The filter hides rows rather than removing them: the model still has all three, and row 1,
    // the pass, is hidden.
    EXPECT_EQ(view.list()->model()->rowCount(), 3);
    EXPECT_EQ(view.list()->model()->index(1, 0).data().toString(), QStringLiteral("你能做什么"));
    EXPECT_TRUE(view.list()->isRowHidden(1));
}

// Destroying the view in the middle of a run must not hang the worker or deliver results to the
// destroyed view.
TEST_F(BenchViewTest, ARunEndsQuietlyWithADestroyedSheet)
{
    auto router = std::make_shared<GatedRouter>();
    const auto release = qScopeGuard([&] { router->allow(1000); });
    // Twenty cases, so stopping early can be told apart from running them all.
    const QList<RouterBenchCase> cases(20, RouterBenchCase{QStringLiteral("hi"), std::nullopt});
    auto view = std::make_unique<BenchView>(nullptr, cases, [router](const QString &p) { return router->answer(p); });
    view->runBench();
    ASSERT_TRUE(test::waitUntil([&] { return router->enteredCount() == 1; }));
    view.reset();
    // Enough allowances for every case, so only the worker's own stop can keep the count at one.
    router->allow(100);
    // The worker stops at its next case; what it handed over is dropped.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    // Still one: the worker stopped after the destroyed view's first case instead of answering the
    // other nineteen.
    EXPECT_EQ(router->enteredCount(), 1);
}

// The bottom of the chat's pane alone: the local model's row above the model bar, with the
// built-in model chosen, over a supervisor of the test's own.
struct ChoiceHarness : QWidget {
    // The choice is set to the built-in model, so the row is shown and the chip names the built-in
    // model.
    ChoiceHarness(LocalLLMRunner &runner, L10n &l10n) : choice(LLM_PROVIDERS())
    {
        choice.chooseBuiltIn();
        auto *column = new QVBoxLayout(this);
        // No margins or spacing, so a grab holds the two rows and nothing else.
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        auto *row = new LocalModelStatusRow(runner, l10n, this);
        row->setBuiltInShown(true);
        column->addWidget(row);
        column->addWidget(new ModelBar(choice, l10n, this));
        resize(760, 70);
        show();
        QCoreApplication::processEvents();
    }
    // Initialized before the constructor body, which hands it to the model bar.
    ModelChoiceState choice;
};

// A signed-in account without a provider of its own.
User signedInAccount()
{
    User account;
    account.id = 7;
    account.email = QStringLiteral("ann@shop.example");
    account.name = QStringLiteral("Ann");
    account.role = QStringLiteral("user");
    return account;
}

class ChatModelSectionsTest : public test::GuiTest {
protected:
    // The chat view goes before the parts it was built from.
    ~ChatModelSectionsTest() override { view.reset(); }
    test::ChatScreenParts parts{home(), l10n, auth, models};
    std::unique_ptr<ChatView> view;
};

TEST_F(ChatModelSectionsTest, CtrlBOpensTheBenchmarkAndTheRowFollowsTheChosenProvider)
{
    // With nothing stored and no user, the chip names DeepSeek and the local row stays hidden.
    view = std::make_unique<ChatView>(parts.env(env()));
    view->resize(900, 640);
    view->show();
    view->activateWindow();
    ASSERT_TRUE(test::waitUntil([&] { return view->isActiveWindow(); }));
    ModelBar &modelBar = *view->modelBar();
    EXPECT_EQ(modelBar.chip()->provider->text(), QStringLiteral("DeepSeek"));
    EXPECT_FALSE(view->localModelRow()->isVisible());

    // Ctrl+B on the chat view opens the benchmark as a window-modal sheet of the model bar.
    QTest::keyClick(view.get(), Qt::Key_B, Qt::ControlModifier);
    ASSERT_TRUE(modelBar.benchSheet());
    BenchView *sheet = modelBar.benchSheet();
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    sheet->closeButton()->click();
    // The close button deletes the sheet later, so the test waits for the bar's pointer to clear.
    EXPECT_TRUE(test::waitUntil([&] { return !modelBar.benchSheet(); }));

    // The built-in model: the row shows the stopped supervisor with Start.
    modelBar.togglePopover();
    // Choosing the built-in model shows the local row for the fixture's supervisor, which has not
    // been started, so the row offers Start.
    modelBar.popover()->builtInRow()->click();
    EXPECT_TRUE(view->localModelRow()->isVisible());
    EXPECT_EQ(view->localModelRow()->control()->text(), QStringLiteral("Start"));
    EXPECT_EQ(view->localModelRow()->message()->text(), QStringLiteral("Local model not started"));
}

// The chip, the popover's chosen row, the local model's row and the turn name one provider,
// by one rule: the setting, else the signed-in account's provider, else "deepseek". Showing
// them stores nothing.
TEST_F(ChatModelSectionsTest, TheChipThePopoverTheLocalRowAndTheTurnFollowOneProviderRule)
{
    User account = signedInAccount();
    // Copied before the provider is set, so this account has none.
    User withoutProvider = account;
    account.llm_provider = QStringLiteral("claude");
    // Worked rows: a stored setting wins over any user. With nothing stored, the guest user ends
    // on the built-in cloud provider, an account with claude gets claude and its default model,
    // and an account without a provider, or no user at all, ends on deepseek.
    const struct {
        const char *name;
        std::optional<QString> setting;
        std::optional<User> user;
        QString id, chipProvider, chipModel;
        bool builtIn;
    } cases[] = {
        {"setting over the guest's", QStringLiteral("qwen"), AuthService::guestUser(), QStringLiteral("qwen"),
         QStringLiteral("Qwen (Alibaba Cloud)"), QStringLiteral("qwen3.6-plus"), false},
        {"setting over an account's", QStringLiteral("zadodeduv-cloud"), account, QStringLiteral("zadodeduv-cloud"),
         QStringLiteral("Zadodeduv Cloud (Free)"), QStringLiteral("zadodeduv-mini"), true},
        {"unset, the guest", std::nullopt, AuthService::guestUser(), QStringLiteral("zadodeduv-cloud"),
         QStringLiteral("Zadodeduv Cloud (Free)"), QStringLiteral("zadodeduv-mini"), true},
        {"unset, a signed-in account", std::nullopt, account, QStringLiteral("claude"),
         QStringLiteral("Claude (Anthropic)"), QStringLiteral("claude-sonnet-4-20250514"), false},
        {"unset, an account without a provider", std::nullopt, withoutProvider, QStringLiteral("deepseek"),
         QStringLiteral("DeepSeek"), QStringLiteral("deepseek-chat"), false},
        {"unset, no account", std::nullopt, std::nullopt, QStringLiteral("deepseek"), QStringLiteral("DeepSeek"),
         QStringLiteral("deepseek-chat"), false},
    };
    // The chat parts' provider list is replaced by exactly these four, each looked up by id.
    parts.providers.clear();
    for (const char *id : {"zadodeduv-cloud", "qwen", "claude", "deepseek"})
        parts.providers << parts.model.provider(id);
    // With no model stored, every chip shows its provider's default model.
    UserDefaults::standard().remove(QStringLiteral("llm_model"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.setting)
            UserDefaults::standard().set(QStringLiteral("llm_provider"), *c.setting);
        else
            UserDefaults::standard().remove(QStringLiteral("llm_provider"));
        // The user is set before the view is built, so the view starts with it.
        auth.setUser(c.user);
        view = std::make_unique<ChatView>(parts.env(env()));
        view->resize(900, 640);
        view->show();
        QCoreApplication::processEvents();

        ModelBar &modelBar = *view->modelBar();
        EXPECT_EQ(modelBar.chip()->provider->text(), c.chipProvider);
        EXPECT_EQ(modelBar.chip()->model->text(), c.chipModel);
        modelBar.togglePopover();
        ASSERT_TRUE(modelBar.popover());
        EXPECT_EQ(modelBar.popover()->builtInRow()->isSelected(), c.builtIn);
        EXPECT_EQ(modelBar.popover()->ownKeyRow()->isSelected(), !c.builtIn);
        modelBar.togglePopover();
        ASSERT_TRUE(test::waitUntil([&] { return !modelBar.popover(); }));
        // The supervisor is stopped: its row stands while the built-in model is the one.
        EXPECT_EQ(view->localModelRow()->isPresent(), c.builtIn);
        // The provider the chat turn would use must be the one the chip names.
        ASSERT_TRUE(parts.chat->llmProvider());
        EXPECT_EQ(parts.chat->llmProvider()->id, c.id);
        // Showing the view and the popover must leave the stored provider exactly as the case set
        // it, and no model stored.
        EXPECT_EQ(UserDefaults::standard().string(QStringLiteral("llm_provider")), c.setting) << "nothing stored";
        EXPECT_FALSE(UserDefaults::standard().contains(QStringLiteral("llm_model")));
        view.reset();
    }

    // A shown chip follows a sign-in: from the default to the guest's built-in model.
    UserDefaults::standard().remove(QStringLiteral("llm_provider"));
    // Starts from the default, DeepSeek, with no user.
    auth.setUser(std::nullopt);
    view = std::make_unique<ChatView>(parts.env(env()));
    view->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(view->modelBar()->chip()->provider->text(), QStringLiteral("DeepSeek"));
    EXPECT_FALSE(view->localModelRow()->isPresent());
    // Signing in the guest while the view is shown switches the chip, the row and the turn without
    // rebuilding the view.
    auth.setUser(AuthService::guestUser());
    EXPECT_EQ(view->modelBar()->chip()->provider->text(), QStringLiteral("Zadodeduv Cloud (Free)"));
    EXPECT_TRUE(view->localModelRow()->isPresent());
    EXPECT_EQ(parts.chat->llmProvider()->id, QStringLiteral("zadodeduv-cloud"));
}

// The Settings screen names the provider the chip names and the turn uses, by the same rule,
// and a Save that leaves its pickers alone keeps "llm_provider" as it was; a provider picked
// there is what the chip and the turn take next.
TEST_F(ChatModelSectionsTest, SettingsTheChipAndTheTurnAgreeAndAnUntouchedSaveKeepsTheSetting)
{
    User account = signedInAccount();
    account.llm_provider = QStringLiteral("qwen");
    // Save sends the account settings to the cloud; this reply lets it succeed.
    server.reply("PUT", "/api/auth/settings", test::FakeResponse::json(QJsonDocument(account.toJson()).toJson()));
    const struct {
        const char *name;
        std::optional<QString> setting;
        std::optional<User> user;
        QString id;
    } cases[] = {
        {"setting deepseek on a guest", QStringLiteral("deepseek"), AuthService::guestUser(),
         QStringLiteral("deepseek")},
        {"setting unset on a guest", std::nullopt, AuthService::guestUser(), QStringLiteral("zadodeduv-cloud")},
        {"setting empty on a guest", QString(), AuthService::guestUser(), QStringLiteral("zadodeduv-cloud")},
        {"setting empty, no user", QString(), std::nullopt, QStringLiteral("deepseek")},
        {"an account with its own provider", std::nullopt, account, QStringLiteral("qwen")},
    };
    parts.providers.clear();
    for (const char *id : {"zadodeduv-cloud", "qwen", "claude", "deepseek"})
        parts.providers << parts.model.provider(id);
    UserDefaults settings = UserDefaults::standard();
    const auto chipProvider = [&] { return view->modelBar()->chip()->provider->text(); };
    // Dereferenced directly, since every id here is in the provider table.
    const auto nameOf = [&](const QString &id) { return providerDisplayName(*findLLMProvider(id), l10n); };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        storeChoice(c.setting, std::nullopt);
        auth.setUser(c.user);
        view = std::make_unique<ChatView>(parts.env(env()));
        view->show();
        // Built over the same standard settings and user, so its pickers follow the same rule as
        // the chip.
        SettingsView page(env());
        page.show();
        QCoreApplication::processEvents();

        EXPECT_EQ(page.providerPicker()->currentData().toString(), c.id);
        EXPECT_EQ(page.modelPicker()->currentText(), findLLMProvider(c.id)->defaultModel);
        EXPECT_EQ(chipProvider(), nameOf(c.id));
        EXPECT_EQ(view->modelBar()->chip()->model->text(), findLLMProvider(c.id)->defaultModel);
        ASSERT_TRUE(parts.chat->llmProvider());
        EXPECT_EQ(parts.chat->llmProvider()->id, c.id);

        page.saveButton()->click();
        // Waits for either outcome, so a save error is reported by the next check instead of
        // ending in a timeout.
        ASSERT_TRUE(test::waitUntil([&] { return page.model().saved() || page.model().saveError(); }));
        EXPECT_EQ(page.model().saveError(), std::nullopt);
        // A save whose pickers were not touched keeps the setting as it was: absent, empty or set.
        EXPECT_EQ(stored(kProvider), c.setting);
        // No model key is written either.
        EXPECT_FALSE(settings.contains(kModel));
        EXPECT_EQ(parts.chat->llmProvider()->id, c.id);
        view.reset();
    }

    // Picked in Settings and saved: the chip and the turn take it.
    view = std::make_unique<ChatView>(parts.env(env()));
    view->show();
    SettingsView page(env());
    page.show();
    // Picking a provider in Settings and saving writes it together with its default model.
    page.providerPicker()->setCurrentIndex(page.providerPicker()->findData(QStringLiteral("claude")));
    page.saveButton()->click();
    ASSERT_TRUE(test::waitUntil([&] { return page.model().saved(); }));
    EXPECT_EQ(stored(kProvider), QStringLiteral("claude"));
    EXPECT_EQ(stored(kModel), findLLMProvider(QStringLiteral("claude"))->defaultModel);
    // The chat picks up the new setting when its window becomes active again.
    QEvent activate(QEvent::WindowActivate);
    QCoreApplication::sendEvent(view.get(), &activate);
    EXPECT_EQ(chipProvider(), nameOf(QStringLiteral("claude")));
    EXPECT_EQ(parts.chat->llmProvider()->id, QStringLiteral("claude"));
}

} // namespace
} // namespace zd

namespace zd {
namespace {

// Grabs of the model bar's states into $ZD_SCREENSHOT_DIR (docs/screenshots/take-screenshots.sh).
TEST_F(ChatModelSectionsTest, Screenshots)
{
    // With the variable unset, every shot is still taken and checked to be non-null, but nothing
    // is saved.
    const QString folder = qEnvironmentVariable("ZD_SCREENSHOT_DIR");
    const auto save = [&](const QImage &shot, const char *name) {
        ASSERT_FALSE(shot.isNull());
        if (!folder.isEmpty()) {
            EXPECT_TRUE(shot.save(folder + QLatin1Char('/') + QString::fromUtf8(name) + QStringLiteral(".png")));
        }
    };
    // The chat screen with the popover drawn where it stands over it.
    const auto withPopover = [&](const char *name) {
        ModelBar &modelBar = *view->modelBar();
        modelBar.togglePopover();
        ASSERT_TRUE(modelBar.popover());
        QCoreApplication::processEvents();
        QImage shot = view->grab().toImage();
        QPainter painter(&shot);
        // The popover is drawn outside the view, so the view's own grab lacks it; its grab is
        // painted at its offset from the view in global coordinates.
        const QPoint at = modelBar.popover()->mapToGlobal(QPoint(0, 0)) - view->mapToGlobal(QPoint(0, 0));
        painter.drawPixmap(at, modelBar.popover()->grab());
        painter.end();
        save(shot, name);
        // Closes the popover and waits, so the next shot starts without one.
        modelBar.togglePopover();
        test::waitUntil([&] { return !modelBar.popover(); });
    };

    // Stored before the view is built, so the first shot shows the built-in model.
    UserDefaults::standard().set(QStringLiteral("llm_provider"), QStringLiteral("zadodeduv-cloud"));
    UserDefaults::standard().set(QStringLiteral("llm_model"), QStringLiteral("zadodeduv-mini"));
    view = std::make_unique<ChatView>(parts.env(env()));
    view->resize(1000, 700);
    view->show();
    QCoreApplication::processEvents();
    withPopover("chat-model-popover-built-in");
    UserDefaults::standard().set(QStringLiteral("llm_provider"), QStringLiteral("qwen"));
    UserDefaults::standard().set(QStringLiteral("llm_model"), QStringLiteral("qwen2.5-vl-72b-instruct"));
    withPopover("chat-model-popover-own-key");

    view->modelBar()->openCustomPicker();
    QCoreApplication::processEvents();
    save(view->modelBar()->pickerSheet()->grab().toImage(), "chat-model-picker");
    // Cancel writes nothing, so the settings stay as set for the own-key shot.
    view->modelBar()->pickerSheet()->cancelButton()->click();

    view->modelBar()->openBench();
    BenchView &bench = *view->modelBar()->benchSheet();
    bench.resize(760, 560);
    QSignalSpy finished(&bench, &BenchView::runFinished);
    // The run is completed before the grab, so the shot shows results and the pass rate.
    bench.runBench();
    ASSERT_TRUE(test::waitUntil([&] { return finished.count() == 1; }));
    QCoreApplication::processEvents();
    save(bench.grab().toImage(), "chat-router-benchmark");
    bench.closeButton()->click();
    view.reset();

    // The row while stopped and while downloading: a supervisor whose executable is there and
    // whose model resumes from a fake server that sends part of it and then holds the line.
    const QString resources = homeFile(QStringLiteral("resources"));
    QDir().mkpath(resources);
    test::writeFile(resources + QStringLiteral("/llama-server"), "#!/bin/sh\nexit 1\n");
    // Readable and executable for the owner only, which is enough for the supervisor to start it.
    QFile::setPermissions(resources + QStringLiteral("/llama-server"), QFile::ReadOwner | QFile::ExeOwner);
    // The partial file already holds 1 800 000 of 4 600 000 bytes. After one 200 000-byte chunk,
    // progress is 2 000 000 / 4 600 000 ≈ 0.435, which passes the 0.4 the wait below needs.
    constexpr qint64 kTotal = 4'600'000;
    constexpr qint64 kHave = 1'800'000;
    {
        // The file is closed at the end of the block, before the runner reads it.
        QFile part(LocalLLMRunner::modelFile() + QStringLiteral(".part"));
        ASSERT_TRUE(part.open(QIODevice::WriteOnly));
        ASSERT_TRUE(part.resize(kHave));
    }
    // The stored ETag matches the reply's, so the runner resumes the partial file rather than
    // starting over.
    test::writeFile(LocalLLMRunner::modelFile() + QStringLiteral(".part.ifrange"), "\"v1\"");
    test::FakeHttpServer download;
    test::FakeResponse rest;
    rest.status = 206;
    rest.contentType = "application/octet-stream";
    rest.headers.emplace_back("ETag", "\"v1\"");
    // Bytes 1800000-4599999 of 4600000: the rest of the file, starting right after the part
    // already held.
    rest.headers.emplace_back("Content-Range", "bytes " + QByteArray::number(kHave) + "-" +
                                                   QByteArray::number(kTotal - 1) + "/" + QByteArray::number(kTotal));
    rest.chunks = {QByteArray(200'000, 'm')};
    // After its one chunk the server holds the connection for 60 s, keeping the row in Downloading
    // while the shot is taken.
    rest.stallAfterChunks = std::chrono::seconds(60);
    download.reply("GET", "/zadodeduv-mini.gguf", rest);
    LocalLLMRunner::Options options{.resourceDirs = {resources}, .l10n = &l10n};
    options.port = test::freeLoopbackPort();
    options.modelDownloadURL = download.url(QStringLiteral("/zadodeduv-mini.gguf"));
    // The partial file stays below this size, so it does not count as a finished model.
    options.minBytesForReady = kTotal - 1;
    // Reports 32 GiB of memory (32 shifted left by 30), so the memory check does not stop the
    // start.
    options.physicalMemory = [] { return quint64(32) << 30; };
    LocalLLMRunner runner(options);
    // Stopped first, so the first shot shows the row in its stopped state.
    runner.stop();

    ChoiceHarness harness(runner, l10n);
    save(harness.grab().toImage(), "chat-local-model-stopped");
    runner.ensureRunning();
    ASSERT_TRUE(
        test::waitUntil([&] { return runner.status().kind == Kind::Downloading && runner.status().progress > 0.4; }));
    QCoreApplication::processEvents();
    save(harness.grab().toImage(), "chat-local-model-downloading");
    // Stops the stalled download before the runner goes out of scope.
    runner.stop();

    // No llama-server where the program looks for one (beside this executable), in English.
    LocalLLMRunner missing(LocalLLMRunner::Options{.l10n = &l10n});
    // The future finishes once the search for the binary is over, so the status is final when
    // checked.
    QFuture<void> checked = missing.ensureRunning();
    ASSERT_TRUE(test::waitUntil([&] { return checked.isFinished(); }));
    // Prints the runner's message if the status is anything other than missingBinary.
    ASSERT_EQ(missing.status(), Status::missingBinary()) << missing.statusMessage().toStdString();
    ChoiceHarness noServer(missing, l10n);
    save(noServer.grab().toImage(), "chat-local-model-no-server-en");
}

} // namespace
} // namespace zd
