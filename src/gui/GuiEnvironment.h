#pragma once

#include <functional>

namespace zd {

class AEMainCategoryStore;
class AuthService;
class CatalogService;
class ChatController;
class CustomTaskStore;
class InChromeClient;
class L10n;
class LocalLLMService;
class PipelineDB;
class RorivuOAuthService;
class SelfHostedTargetStore;
class TaskRunner;
class ThumbnailLoader;
class TodoStore;
class UpdateChecker;
class ZadodeduvDB;

// The shared services every screen is built over: the application hands one to the root view,
// which hands it on. A screen reaches services only through it (no shared() inside a screen),
// so tests build their own over a fake cloud and a temporary store.
struct GuiEnvironment {
    AuthService &auth;
    RorivuOAuthService &oauth; // its client() is the cloud client that keeps the token
    L10n &l10n;
    // The product store. Screens call it on worker threads only: the first call opens the store.
    std::function<ZadodeduvDB &()> store;
    // The browser bridge's client, whose state the Status screen's card shows.
    InChromeClient &bridge;
    // The reference catalogue, the AliExpress main-category choice, and the catalogue's
    // product pictures.
    CatalogService &catalog;
    AEMainCategoryStore &mainCategories;
    ThumbnailLoader &thumbnails;
    // The updater, whose offer the banner above every screen shows.
    UpdateChecker &updates;
    // The model service: the chat, and the tool list the root view synchronises after start.
    LocalLLMService &models;
    // The task scripts' runner and the task and pipeline definitions (the Tasks screen).
    TaskRunner &taskRunner;
    CustomTaskStore &taskStore;
    // The adapter for the optional MySQL server (the developer database of Settings).
    PipelineDB &pipelineDB;
    // The seller's own web shops (the self-hosted stores section of Settings).
    SelfHostedTargetStore &selfHostedStores;
    // The chat's turn driver and composer state, outliving every chat screen (set by the
    // application; screen tests that do not chat leave it empty).
    ChatController *chat = nullptr;
    // The agent's to-do list, shown by the chat screen (set with the chat controller).
    TodoStore *todos = nullptr;
};

} // namespace zd
