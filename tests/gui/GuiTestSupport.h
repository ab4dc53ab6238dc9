#pragma once

#include "bridge/InChromeClient.h"
#include "core/account/APIClient.h"
#include "core/account/AuthService.h"
#include "core/account/RorivuOAuthService.h"
#include "core/catalog/AEMainCategoryStore.h"
#include "core/l10n/L10n.h"
#include "core/store/ZadodeduvDB.h"
#include "gui/GuiEnvironment.h"
#include "tasks/PipelineDB.h"
#include "support/FakeHttpServer.h"
#include "support/TempHome.h"

#include <QFuture>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>

namespace zd::test {

// Waits (running the event loop) until `done` holds; fails the test after `timeoutMs`.
template <typename Predicate> void waitUntil(Predicate done, int timeoutMs = 10000)
{
    ASSERT_TRUE(QTest::qWaitFor(done, timeoutMs));
}

template <typename T> void await(QFuture<T> future)
{
    waitUntil([&] { return future.isFinished(); });
}

// The texts of the labels inside `widget` that would be visible with it. Widgets added to a
// shown parent appear from the event loop, so it runs first.
inline QStringList visibleTexts(const QWidget *widget)
{
    QCoreApplication::processEvents();
    QStringList texts;
    for (const QLabel *label : widget->findChildren<QLabel *>()) {
        if (label->isVisibleTo(widget) && !label->text().isEmpty())
            texts << label->text();
    }
    return texts;
}

// The screens' services over a fake cloud (and fake partner site) on one local server, a
// temporary home and store. The browser only records the addresses it is asked to open.
class GuiTest : public TempHomeTest {
protected:
    // The tool-list sync after the user loading asks the cloud (this fake server) too.
    GuiTest()
    {
        l10n.setLang(QStringLiteral("en"));
        CloudBaseURL::overrideForTesting(server.url(QStringLiteral("/api")));
    }
    ~GuiTest() override { CloudBaseURL::overrideForTesting(QString()); }

    ZadodeduvDB &store()
    {
        if (!db)
            db = std::make_unique<ZadodeduvDB>(homeFile(QStringLiteral("store.sqlite")));
        return *db;
    }

    GuiEnvironment env()
    {
        return GuiEnvironment{auth,   oauth,          l10n,      [this]() -> ZadodeduvDB & { return store(); },
                              bridge, mainCategories, pipelineDB};
    }

    FakeHttpServer server;
    APIClient client{server.url(QStringLiteral("/api")), std::chrono::seconds(5)};
    AuthService auth{client};
    std::vector<QUrl> opened;
    bool browserWorks = true;
    WebAuthSession::UrlOpener browser = [this](const QUrl &url) {
        opened.push_back(url);
        return browserWorks;
    };
    RorivuOAuthService oauth{client, server.url(), browser};
    L10n l10n;
    std::unique_ptr<ZadodeduvDB> db;
    AEMainCategoryStore mainCategories{client};
    PipelineDB pipelineDB;
    // The Status screen's bridge card asks this fake server's "/health" (404 unless a test
    // answers it).
    InChromeClient bridge{bridgeOptions(server)};

    static InChromeClient::Options bridgeOptions(const FakeHttpServer &fake)
    {
        InChromeClient::Options options;
        options.port = static_cast<quint16>(fake.port());
        return options;
    }
};

} // namespace zd::test
