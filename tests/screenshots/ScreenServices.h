#pragma once

#include "bridge/InChromeClient.h"
#include "core/account/APIClient.h"
#include "core/account/AuthService.h"
#include "core/account/RorivuOAuthService.h"
#include "core/catalog/AEMainCategoryStore.h"
#include "core/catalog/CatalogService.h"
#include "core/l10n/L10n.h"
#include "core/store/ZadodeduvDB.h"
#include "gui/GuiEnvironment.h"
#include "gui/catalog/ThumbnailLoader.h"
#include "llm/LocalLLMService.h"
#include "selfhosted/SelfHostedTargetStore.h"
#include "tasks/CustomTaskStore.h"
#include "tasks/PipelineDB.h"
#include "tasks/TaskRunner.h"
#include "updates/UpdateChecker.h"

namespace zd::test {

// The services a screen is built over, for the programs that draw one outside a test (the
// screenshot programs, the benchmarks): the cloud at `cloudURL`, the rest as the program has
// them in the current home. Link zd_gui.
class ScreenServices {
public:
    explicit ScreenServices(const QString &cloudURL) : client_(cloudURL) {}

    GuiEnvironment env()
    {
        return GuiEnvironment{
            auth_,    oauth_,   l10n_,           []() -> ZadodeduvDB & { return ZadodeduvDB::shared(); },
            bridge_,  catalog_, mainCategories_, thumbnails_,
            updates_, models_,  tasks_,          taskStore_, pipelineDB_, selfHostedStores_};
    }

private:
    static UpdateChecker::Options quietUpdates()
    {
        UpdateChecker::Options options;
        options.launchInstaller = [](const QString &) {};
        options.quit = [] {};
        return options;
    }

    APIClient client_;
    AuthService auth_{client_};
    RorivuOAuthService oauth_{client_};
    L10n l10n_;
    InChromeClient bridge_;
    AEMainCategoryStore mainCategories_{client_};
    CatalogService catalog_{client_, mainCategories_};
    ThumbnailLoader thumbnails_;
    // Offers nothing unless asked to check; installs nothing, never ends the program.
    UpdateChecker updates_{quietUpdates()};
    LocalLLMService models_;
    TaskRunner tasks_;
    // No fetch from the cloud at start: the screens drawn here do not list tasks.
    CustomTaskStore taskStore_{tasks_, CustomTaskStore::Options{false}};
    PipelineDB pipelineDB_;
    SelfHostedTargetStore selfHostedStores_;
};

} // namespace zd::test
