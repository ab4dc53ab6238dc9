#pragma once

#include "gui/GuiEnvironment.h"

#include <QString>
#include <QWidget>

#include <optional>

class QScrollArea;
class QStackedWidget;

namespace zd {

class BridgeBanner;
class ChatController;
class ChatInputBar;
class ConversationSidebar;
class ConversationStore;
class LocalModelStatusRow;
class ModelBar;
class ModelChoiceState;
class MessageList;
class TodoPanel;
class WelcomeView;

// The chat screen: the conversation list on the left; on the right the bridge banner, the
// messages of the open conversation (or the welcome view), the agent's to-do list, the model
// sections and the input bar. It only draws shared state (the chat controller with its
// conversation store and turn log, the to-do store, the tool-process tracker, the bridge
// client), so a screen built anew while a turn runs shows that turn with a working stop
// button; only the scroll position starts anew.
//
// Scrolling: whenever the number of messages of the open conversation changes after the screen
// was built (a message added, another conversation opened with a different number), the list
// scrolls to its last message. Text streaming into a message does not scroll.
class ChatView : public QWidget {
    Q_OBJECT
public:
    // `env.chat` and `env.todos` must be set.
    explicit ChatView(GuiEnvironment env, QWidget *parent = nullptr);

    ConversationSidebar *sidebar() const { return sidebar_; }
    BridgeBanner *banner() const { return banner_; }
    WelcomeView *welcome() const { return welcome_; }
    MessageList *messages() const { return messages_; }
    TodoPanel *todoPanel() const { return todos_; }
    ChatInputBar *inputBar() const { return inputBar_; }
    // Between the divider and the input bar: the containers (each with a QVBoxLayout) of the
    // local model's status row and of the model bar, in this order.
    QWidget *localModelSlot() const { return localModelSlot_; }
    QWidget *modelBarSlot() const { return modelBarSlot_; }
    LocalModelStatusRow *localModelRow() const { return localModelRow_; }
    ModelBar *modelBar() const { return modelBar_; }
    // Whether the welcome view stands where the messages go.
    bool showsWelcome() const;

private:
    void followConversation();

    GuiEnvironment env_;
    ChatController &chat_;
    ConversationStore &store_;
    ConversationSidebar *sidebar_ = nullptr;
    BridgeBanner *banner_ = nullptr;
    QStackedWidget *stack_ = nullptr;
    QScrollArea *welcomeScroll_ = nullptr;
    WelcomeView *welcome_ = nullptr;
    MessageList *messages_ = nullptr;
    TodoPanel *todos_ = nullptr;
    QWidget *localModelSlot_ = nullptr;
    QWidget *modelBarSlot_ = nullptr;
    ModelChoiceState *modelChoice_ = nullptr;
    LocalModelStatusRow *localModelRow_ = nullptr;
    ModelBar *modelBar_ = nullptr;
    ChatInputBar *inputBar_ = nullptr;
    // What the scrolling watches: the open conversation's number of messages (none: none open).
    std::optional<qsizetype> watchedCount_;
};

} // namespace zd
