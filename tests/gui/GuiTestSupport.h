#pragma once

#include "bridge/InChromeClient.h"
#include "core/account/APIClient.h"
#include "core/account/AuthService.h"
#include "core/account/RorivuOAuthService.h"
#include "core/catalog/AEMainCategoryStore.h"
#include "core/catalog/CatalogService.h"
#include "core/UserDefaults.h"
#include "core/l10n/L10n.h"
#include "core/store/ZadodeduvDB.h"
#include "gui/GuiEnvironment.h"
#include "gui/catalog/ThumbnailLoader.h"
#include "llm/LocalLLMService.h"
#include "tasks/PipelineDB.h"
#include "selfhosted/SelfHostedTargetStore.h"
#include "support/FakeHttpServer.h"
#include "support/TempHome.h"
#include "support/UpdateSite.h"
#include "support/Wait.h"
#include "updates/UpdateChecker.h"
#include "tasks/CustomTaskStore.h"
#include "tasks/TaskRunner.h"

#include <QFuture>
#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListWidget>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocumentFragment>
#include <QUrl>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>

namespace zd::test {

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

// Every text `root` shows as it stands: label (without markup) and button texts, group box
// titles, list rows, placeholders of empty fields, the entries of pickers, tool tips and window
// titles of the widgets that would be visible with it.
inline QStringList shownTexts(const QWidget *root)
{
    QCoreApplication::processEvents();
    QStringList texts;
    const auto add = [&texts](const QString &text) {
        if (!text.isEmpty())
            texts << text;
    };
    QList<const QWidget *> widgets{root};
    for (const QWidget *child : root->findChildren<QWidget *>())
        widgets << child;
    for (const QWidget *widget : widgets) {
        if (widget != root && !widget->isVisibleTo(root))
            continue;
        add(widget->toolTip());
        if (widget->isWindow())
            add(widget->windowTitle());
        if (const auto *label = qobject_cast<const QLabel *>(widget)) {
            // A rich-text label (a link) shows its text without the markup.
            const bool rich = label->textFormat() == Qt::RichText ||
                              (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
            add(rich ? QTextDocumentFragment::fromHtml(label->text()).toPlainText() : label->text());
        } else if (const auto *button = qobject_cast<const QAbstractButton *>(widget))
            add(button->text());
        else if (const auto *box = qobject_cast<const QGroupBox *>(widget))
            add(box->title());
        else if (const auto *field = qobject_cast<const QLineEdit *>(widget)) {
            if (field->text().isEmpty())
                add(field->placeholderText());
        } else if (const auto *picker = qobject_cast<const QComboBox *>(widget)) {
            for (int i = 0; i < picker->count(); ++i)
                add(picker->itemText(i));
        } else if (const auto *list = qobject_cast<const QListWidget *>(widget)) {
            for (int row = 0; row < list->count(); ++row) {
                add(list->item(row)->text());
                add(list->item(row)->toolTip());
            }
        }
    }
    return texts;
}

// A bridge token as the bridge server writes it.
inline const QString kBridgeToken = QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");

// The bridge server's "/health" reply, with the extension connected (for `since` ms) or not.
inline QByteArray bridgeHealth(bool connected, std::optional<qint64> since = std::nullopt)
{
    QJsonObject extension{{"connected", connected}, {"pendingCalls", 0}};
    if (since)
        extension.insert("connectedSinceMs", *since);
    return QJsonDocument(QJsonObject{{"ok", true},
                                     {"daemonVersion", "0.1.0"},
                                     {"extension", extension},
                                     {"methods", QJsonArray{"daemon_status", "eval"}}})
        .toJson(QJsonDocument::Compact);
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
        return GuiEnvironment{auth,    oauth,   l10n,           [this]() -> ZadodeduvDB & { return store(); },
                              bridge,  catalog, mainCategories, thumbnails,
                              updates, models,  tasks,          taskStore, pipelineDB, selfHostedStores};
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
    PipelineDB pipelineDB;
    // The self-hosted connections of Settings, in a settings file of their own (not the
    // program's standard one), so a screen shows them only when it takes them from here.
    SelfHostedTargetStore selfHostedStores{UserDefaults(homeFile(QStringLiteral("self-hosted-stores.conf")))};
    // The Status screen's bridge card asks this fake server's "/health" (404 unless a test
    // answers it).
    InChromeClient bridge{bridgeOptions(server)};
    AEMainCategoryStore mainCategories{client};
    CatalogService catalog{client, mainCategories};
    ThumbnailLoader thumbnails;
    // Never installs: its site is the fake cloud (plain http, refused), and it neither starts
    // an installer nor ends the process.
    UpdateChecker updates{updateOptions(server, homeFile(QStringLiteral("bin/zadodeduv")))};

    static UpdateChecker::Options updateOptions(const FakeHttpServer &fake, const QString &programFile)
    {
        UpdateChecker::Options options;
        options.downloadSite = fake.url();
        options.programFile = programFile;
        options.launchInstaller = [](const QString &) {};
        options.quit = [] {};
        return options;
    }
    // Its tool-list sync asks the fake cloud.
    LocalLLMService models;
    // The Tasks screen's runner and definitions (the cloud's lists only when a test asks).
    TaskRunner tasks{TaskRunner::Options{std::chrono::milliseconds(100), std::chrono::milliseconds(300)}};
    CustomTaskStore taskStore{tasks, CustomTaskStore::Options{false, std::chrono::milliseconds(50)}};

    static InChromeClient::Options bridgeOptions(const FakeHttpServer &fake)
    {
        InChromeClient::Options options;
        options.port = static_cast<quint16>(fake.port());
        return options;
    }
};

} // namespace zd::test
