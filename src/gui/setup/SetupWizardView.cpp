/*
 * Builds the two-step setup page: a scrolling, width-capped column holding a stacked widget whose
 * first page is the welcome step and second the done step. Both steps are assembled from small
 * local builders (symbol, big title, feature rows, a caption-only disclosure group), with texts
 * from FixedTexts apart from the database path. The welcome step's finish button, or Return and
 * Enter while that step is up, calls finish(), which records the new step and flips the stack to
 * its second page. Nothing in the page switches back to the welcome step.
 */
#include "gui/setup/SetupWizardView.h"

#include "core/Paths.h"
#include "gui/FixedTexts.h"
#include "gui/settings/SettingsWidgets.h"
#include "gui/widgets/Controls.h"
#include "gui/widgets/DisclosureGroup.h"
#include "gui/widgets/Icons.h"
#include "gui/widgets/Style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedWidget>
#include <QTextLayout>
#include <QVBoxLayout>

namespace zd {

namespace {

// The steps' column never grows past 640 px, and 32 px stay free on each side of it.
constexpr int kMaxWidth = 640;
constexpr int kSideInset = 32;

// Small print of at most two lines: wrapped anywhere (a long path has no spaces), the second
// line cut with "…" when the text needs more. text() stays the whole text.
class TwoLineLabel : public QLabel {
public:
    // Expanding horizontally lets the label take the row's width, which heightForWidth then turns
    // into one or two lines.
    explicit TwoLineLabel(const QString &text) : QLabel(text)
    {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }

    bool hasHeightForWidth() const override { return true; }
    // One line spacing per kept line, so the height is one or two lines however long the text is.
    int heightForWidth(int width) const override
    {
        return static_cast<int>(lines(width).size()) * fontMetrics().lineSpacing();
    }
    QSize sizeHint() const override { return QSize(200, heightForWidth(200)); }
    QSize minimumSizeHint() const override { return QSize(80, fontMetrics().lineSpacing()); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setPen(palette().color(foregroundRole()));
        painter.setFont(font());
        // drawText takes a baseline, so the first line starts one ascent down and each later one a
        // line spacing lower.
        int y = fontMetrics().ascent();
        for (const QString &line : lines(width())) {
            painter.drawText(0, y, line);
            y += fontMetrics().lineSpacing();
        }
    }

private:
    // Lays the whole text out at the given width and records where each line starts. Example: a
    // path that wraps into three lines starting at 0, 40 and 80 gives text[0,40) as line one, and
    // line two becomes everything from 40 on, cut with an ellipsis to the width; with one or two
    // lines the pieces are returned as they are.
    QStringList lines(int width) const
    {
        QTextLayout layout(text(), font());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        QList<int> starts;
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            starts << line.textStart();
        }
        layout.endLayout();
        QStringList out;
        for (qsizetype i = 0; i < starts.size() && i < 2; ++i) {
            // A line ends where the next one starts; the last one runs to the end of the text.
            const qsizetype end = i + 1 < starts.size() ? starts[i + 1] : text().size();
            out << text().mid(starts[i], end - starts[i]);
        }
        if (starts.size() > 2)
            out[1] = fontMetrics().elidedText(text().mid(starts[1]), Qt::ElideRight, width);
        return out;
    }
};

// Renders a named symbol in a style colour as a square pixmap of the given size, centred in its
// label.
QLabel *symbolLabel(const QString &symbol, Style::Color color, int size)
{
    auto *label = new QLabel;
    label->setPixmap(Icons::symbol(symbol, Style::color(color)).pixmap(size, size));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

QLabel *largeTitle(const QString &text)
{
    auto *label = new QLabel(text);
    label->setFont(Style::systemFont(26, QFont::Bold));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// One feature line: the symbol in a 24-wide slot, the title over its two-line subtitle.
QWidget *row(const QString &icon, Style::Color color, const QString &title, const QString &subtitle)
{
    auto *line = new QWidget;
    auto *layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    QLabel *symbol = symbolLabel(icon, color, 20);
    symbol->setFixedWidth(24);
    layout->addWidget(symbol, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel *heading = Style::label(title, Style::Text::Body);
    QFont medium = heading->font();
    medium.setWeight(QFont::Medium);
    heading->setFont(medium);
    texts->addWidget(heading);
    auto *note = new TwoLineLabel(subtitle);
    note->setFont(Style::font(Style::Text::Caption));
    Style::setTextColor(note, Style::color(Style::Color::Secondary));
    texts->addWidget(note);
    layout->addLayout(texts, 1);
    return line;
}

// Stacks feature rows 12 px apart; the returned layout has no parent until a caller adds it.
QVBoxLayout *rows(std::initializer_list<QWidget *> lines)
{
    auto *column = new QVBoxLayout;
    column->setSpacing(12);
    for (QWidget *line : lines)
        column->addWidget(line);
    return column;
}

// A closed group whose content is one caption.
DisclosureGroup *noteGroup(const QString &title, const QString &note)
{
    QLabel *text = SettingsWidgets::caption();
    text->setText(note);
    auto *group = new DisclosureGroup(text);
    group->setTitle(title);
    return group;
}

// Installs the layout on the step widget itself, so the step owns its column; items sit 20 px
// apart with no margin.
QVBoxLayout *stepColumn(QWidget *step)
{
    auto *column = new QVBoxLayout(step);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);
    return column;
}

} // namespace

SetupWizardView::SetupWizardView(QWidget *parent) : QWidget(parent)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // Resizing the content with the viewport and hiding the horizontal bar make narrow windows
    // wrap text rather than scroll sideways.
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);

    auto *page = new QWidget;
    auto *centre = new QHBoxLayout(page);
    centre->setContentsMargins(kSideInset, 0, kSideInset, 0);
    auto *body = new QWidget;
    body->setMaximumWidth(kMaxWidth);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 16, 0, 24);
    // Page order matters: finish() shows index 1, which is the done step only because it is added
    // second.
    steps_ = new QStackedWidget;
    steps_->addWidget(welcomeView());
    steps_->addWidget(doneView());
    column->addWidget(steps_);
    column->addStretch(1);
    centre->addWidget(body);
    scroll->setWidget(page);

    // The welcome step's button is the default one: Return presses it.
    for (const int key : {Qt::Key_Return, Qt::Key_Enter}) {
        // Both the main Return key and the keypad Enter key count; finish_ is already set because
        // welcomeView ran above, and the step check leaves the shortcuts inert once the done step
        // shows.
        auto *shortcut = new QShortcut(QKeySequence(key), this);
        connect(shortcut, &QShortcut::activated, this, [this] {
            if (step_ == Step::welcome)
                finish_->click();
        });
    }
}

QWidget *SetupWizardView::welcomeView()
{
    auto *step = new QWidget;
    QVBoxLayout *column = stepColumn(step);
    column->addWidget(symbolLabel(QStringLiteral("checkmark.seal.fill"), Style::Color::Green, 56));
    column->addWidget(largeTitle(FixedTexts::kSetupWelcome));
    QLabel *edition = Style::label(FixedTexts::kSetupEdition, Style::Text::Title2, Style::Color::Secondary);
    edition->setAlignment(Qt::AlignCenter);
    column->addWidget(edition);
    column->addLayout(rows({
        row(QStringLiteral("checkmark.circle.fill"), Style::Color::Green, FixedTexts::kSetupNoDatabase,
            FixedTexts::kSetupNoDatabaseNote),
        // What the seller adds is not marked as done.
        row(QStringLiteral("wrench.and.screwdriver"), Style::Color::Orange, FixedTexts::kSetupNodeScripts,
            FixedTexts::kSetupNodeScriptsNote),
        row(QStringLiteral("cpu.fill"), Style::Color::Blue, FixedTexts::kSetupModel, FixedTexts::kSetupModelNote),
    }));

    auto *end = new QVBoxLayout;
    end->setSpacing(8);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    // Kept in finish_ so the Return shortcut and finishButton() reach the same button.
    finish_ = Controls::accentButton();
    finish_->setText(FixedTexts::kSetupFinish);
    finish_->setDefault(true);
    connect(finish_, &QPushButton::clicked, this, &SetupWizardView::finish);
    buttons->addWidget(finish_);
    end->addLayout(buttons);
    advanced_ = noteGroup(FixedTexts::kSetupAdvanced, FixedTexts::kSetupAdvancedNote);
    end->addWidget(advanced_);
    column->addLayout(end);
    column->addStretch(1);
    return step;
}

QWidget *SetupWizardView::doneView()
{
    auto *step = new QWidget;
    QVBoxLayout *column = stepColumn(step);
    column->addWidget(symbolLabel(QStringLiteral("checkmark.circle.fill"), Style::Color::Green, 64));
    column->addWidget(largeTitle(FixedTexts::kSetupReady));
    QLabel *note = Style::label(FixedTexts::kSetupReadyNote, Style::Text::Body, Style::Color::Secondary);
    note->setAlignment(Qt::AlignCenter);
    note->setWordWrap(true);
    column->addWidget(note);
    // The database row's subtitle is the database file's path, which TwoLineLabel may break
    // mid-word and cut after two lines.
    QVBoxLayout *features = rows({
        row(QStringLiteral("tray.fill"), Style::Color::Blue, FixedTexts::kSetupLocalDatabase, Paths::databaseFile()),
        row(QStringLiteral("cpu.fill"), Style::Color::Blue, FixedTexts::kSetupChatModel,
            FixedTexts::kSetupChatModelNote),
    });
    auto *end = new QVBoxLayout;
    end->setSpacing(8);
    end->addLayout(features);
    changeSettings_ = noteGroup(FixedTexts::kSetupChangeSettings, FixedTexts::kSetupChangeSettingsNote);
    end->addWidget(changeSettings_);
    column->addLayout(end);
    column->addStretch(1);
    return step;
}

// The step is recorded first so step() and the Return shortcut see done, then the stack shows its
// second page.
void SetupWizardView::finish()
{
    step_ = Step::done;
    steps_->setCurrentIndex(1);
}

} // namespace zd
