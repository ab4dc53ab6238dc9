/*
 * Builds the chat screen from shared state and keeps the right pane in step with the conversation
 * store. The constructor lays out the sidebar and the right pane, sends the welcome view's
 * suggestions to the controller's input, and connects the store's signals to followConversation.
 * followConversation picks the welcome view or the message list, and it scrolls to the bottom only
 * when the open conversation's message count differs from watchedCount_. The constructor seeds
 * watchedCount_ before its first call, so building the screen never scrolls. The local model row
 * follows the provider that ModelChoiceState shows, through followProvider.
 */
#include "gui/chat/ChatView.h"

#include "agent/ChatController.h"
#include "agent/ConversationStore.h"
#include "core/l10n/L10n.h"
#include "gui/chat/BridgeBanner.h"
#include "gui/chat/ChatInputBar.h"
#include "gui/chat/ConversationSidebar.h"
#include "gui/chat/LocalModelStatusRow.h"
#include "gui/chat/ModelBar.h"
#include "gui/chat/ModelChoice.h"
#include "gui/chat/MessageList.h"
#include "gui/chat/TodoPanel.h"
#include "gui/chat/WelcomeView.h"

#include <QDesktopServices>
#include <QFrame>
#include <QScrollArea>
#include <QHBoxLayout>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace zd {

ChatView::ChatView(GuiEnvironment env, QWidget *parent)
    : QWidget(parent), env_(std::move(env)), chat_(*env_.chat), store_(chat_.conversations())
{
    // The sidebar has a fixed width, so the two panes are split by a plain line.
    auto *split = new QHBoxLayout(this);
    split->setContentsMargins(0, 0, 0, 0);
    split->setSpacing(0);
    sidebar_ = new ConversationSidebar(store_, env_.l10n, this);
    split->addWidget(sidebar_);
    auto *line = new QFrame(this);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    split->addWidget(line);

    auto *paneWidget = new QWidget(this);
    auto *pane = new QVBoxLayout(paneWidget);
    pane->setContentsMargins(0, 0, 0, 0);
    pane->setSpacing(0);
    banner_ = new BridgeBanner(env_.bridge, env_.l10n, paneWidget);
    pane->addWidget(banner_);

    stack_ = new QStackedWidget(paneWidget);
    welcomeScroll_ = new QScrollArea(stack_);
    welcomeScroll_->setFrameShape(QFrame::NoFrame);
    welcomeScroll_->setWidgetResizable(true);
    welcome_ = new WelcomeView(env_.l10n);
    welcomeScroll_->setWidget(welcome_);
    // A chosen suggestion only becomes the controller's input; the view does nothing else with it.
    connect(welcome_, &WelcomeView::suggestionChosen, &chat_, &ChatController::setInput);
    messages_ = new MessageList(store_, chat_.telemetry(), env_.l10n, stack_);
    // Links in messages open through the desktop's default handler for their scheme.
    connect(messages_, &MessageList::linkActivated, this, [](const QUrl &url) { QDesktopServices::openUrl(url); });
    // The welcome view is added first, so it is current until followConversation switches the
    // stack by widget.
    stack_->addWidget(welcomeScroll_);
    stack_->addWidget(messages_);
    pane->addWidget(stack_, 1);

    todos_ = new TodoPanel(*env_.todos, env_.l10n, paneWidget);
    pane->addWidget(todos_);
    auto *divider = new QFrame(paneWidget);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    pane->addWidget(divider);
    // The places of the local model's status row and the model bar.
    for (QWidget **slot : {&localModelSlot_, &modelBarSlot_}) {
        *slot = new QWidget(paneWidget);
        (new QVBoxLayout(*slot))->setContentsMargins(0, 0, 0, 0);
        pane->addWidget(*slot);
    }
    // The model bar and the local row both read this one choice state, so they always agree on the
    // shown provider.
    modelChoice_ = new ModelChoiceState(LLM_PROVIDERS(), &env_.auth, this);
    localModelRow_ = new LocalModelStatusRow(chat_.localModel(), env_.l10n, localModelSlot_);
    localModelSlot_->layout()->addWidget(localModelRow_);
    modelBar_ = new ModelBar(*modelChoice_, env_.l10n, modelBarSlot_);
    modelBarSlot_->layout()->addWidget(modelBar_);
    // The local row is shown only while the shown provider is the built-in one. Picking an outside
    // provider makes setBuiltInShown(false) hide the row whatever the runner's state.
    const auto followProvider = [this] {
        localModelRow_->setBuiltInShown(modelChoice_->shown().provider.id == QLatin1String(kBuiltInProviderId));
    };
    connect(modelChoice_, &ModelChoiceState::changed, this, followProvider);
    // Run once by hand, because changed fires only on later changes; this makes the row match the
    // choice at construction.
    followProvider();
    inputBar_ = new ChatInputBar(chat_, chat_.tracker(), env_.l10n, paneWidget);
    pane->addWidget(inputBar_);
    split->addWidget(paneWidget, 1);

    // Both signals can change which conversation is open or how many messages it has, and either
    // may require swapping welcome and messages.
    connect(&store_, &ConversationStore::conversationsChanged, this, &ChatView::followConversation);
    connect(&store_, &ConversationStore::activeConversationChanged, this, &ChatView::followConversation);
    // Streaming into a message only updates that message in place, and only for the conversation
    // the list shows; it never reaches followConversation, so it never scrolls.
    connect(&store_, &ConversationStore::messageChanged, this,
            [this](const QString &conversationId, const QString &messageId) {
                if (messages_->conversationId() == conversationId)
                    messages_->updateMessage(messageId);
            });
    connect(&env_.l10n, &L10n::langChanged, messages_, &MessageList::retranslate);

    // Seeding the count makes the first followConversation see no change, so the initial scroll
    // position is left alone.
    const LocalConversation *open = store_.activeConversation();
    watchedCount_ = open ? std::optional(open->messages.size()) : std::nullopt;
    followConversation();
}

bool ChatView::showsWelcome() const
{
    return stack_->currentWidget() == welcomeScroll_;
}

void ChatView::followConversation()
{
    const LocalConversation *open = store_.activeConversation();
    const std::optional<QString> id = open ? std::optional(open->id) : std::nullopt;
    // An open conversation with no messages, such as a fresh new chat, also shows the welcome
    // view.
    stack_->setCurrentWidget(!open || open->messages.isEmpty() ? static_cast<QWidget *>(welcomeScroll_) : messages_);
    // The list is told even while the welcome view is up, with nullopt when nothing is open.
    messages_->showConversation(id);
    const std::optional<qsizetype> count = open ? std::optional(open->messages.size()) : std::nullopt;
    // Example: the open conversation has 4 messages and one is added, so 5 ≠ 4 and the list
    // scrolls. Switching to another conversation with 4 messages compares equal and leaves the
    // scroll.
    if (count == watchedCount_)
        return;
    watchedCount_ = count;
    // Moving to no open conversation, or to an empty one, records the new count without scrolling.
    if (count && *count > 0)
        messages_->scrollToBottom();
}

} // namespace zd
