#include "GuiTestSupport.h"

#include "gui/catalog/BrowseCatalogView.h"
#include "gui/pipeline/PipelineSettingsView.h"
#include "gui/settings/SettingsView.h"
#include "gui/shell/ContentView.h"
#include "gui/tasks/TaskSheets.h"
#include "gui/tasks/TasksView.h"
#include "gui/widgets/CloudAccountNote.h"
#include "support/FakeCatalog.h"

#include <QComboBox>
#include <QThreadPool>

namespace zd {
namespace {

using test::FakeResponse;
using test::waitUntil;

// The screens whose content lives in the cloud account, as the sidebar builds them (and the
// root view, which asks for the cloud's task lists), over a fake cloud that answers them all:
// the local guest sends it nothing and reads the note in each; a signed-in account loads them
// as before and sees no note.
class CloudAccountScreensTest : public test::GuiTest, public ::testing::WithParamInterface<bool> {
protected:
    bool guest() const { return GetParam(); }

    CloudAccountScreensTest()
    {
        cloud.setProducts({test::catalogProduct(1), test::catalogProduct(2)});
        cloud.setCategories({{QStringLiteral("201"), QStringLiteral("Apparel"), QStringLiteral("服装")}});
        server.reply("GET", "/api/settings", FakeResponse::json(R"({"price_markup_ebay": 4})"));
        server.reply("GET", "/api/settings/categories",
                     FakeResponse::json(R"([{"name": "Scarf", "l1": "Apparel", "search_terms": [],
                                             "brand_safe": false, "enabled": true}])"));
        const QJsonObject task{{"name", "task1-discover"},      {"type", "script"},  {"category", "source_pipeline"},
                               {"displayName", "Discover"},     {"description", ""}, {"script", "dist/x.js"},
                               {"projectDir", "1688_scrapper"}, {"order", 1},        {"options", QJsonArray()}};
        server.reply("GET", "/api/skills/tasks",
                     FakeResponse::json(QJsonDocument(QJsonObject{{"tasks", QJsonArray{task}}}).toJson()));
        server.reply("GET", "/api/skills/pipelines", FakeResponse::json(R"({"pipelines": []})"));
        auth.setUser(guest()
                         ? AuthService::guestUser()
                         : User{7, QStringLiteral("ann@shop.example"), QStringLiteral("Ann"), QStringLiteral("admin")});
    }

    // The notes the screen's own window shows (not those of a sheet over it).
    static QList<CloudAccountNote *> notesShown(const QWidget *screen)
    {
        QCoreApplication::processEvents();
        QList<CloudAccountNote *> shown;
        for (CloudAccountNote *note : screen->findChildren<CloudAccountNote *>()) {
            if (note->window() == screen->window() && note->isVisibleTo(screen))
                shown << note;
        }
        return shown;
    }

    static void show(QWidget &screen)
    {
        screen.resize(1100, 800);
        screen.show();
    }

    test::FakeCatalog cloud{server};
};

TEST_P(CloudAccountScreensTest, TheGuestAsksTheCloudNothingAndReadsTheNoteAnAccountLoads)
{
    ContentView root(env());
    BrowseCatalogView catalogView(env());
    PipelineSettingsView pipeline(env());
    SettingsView settings(env());
    TasksView tasksView(env());
    for (QWidget *screen : std::initializer_list<QWidget *>{&catalogView, &pipeline, &settings, &tasksView})
        show(*screen);
    tasksView.openAddPipeline();
    auto *sheet = tasksView.findChild<AddPipelineSheet *>();
    ASSERT_TRUE(sheet);

    const std::pair<const char *, QWidget *> screens[] = {
        {"catalogue", &catalogView}, {"pipeline settings", &pipeline}, {"settings", &settings},
        {"tasks", &tasksView},       {"pipeline sheet", sheet},
    };
    if (guest()) {
        // Every request a screen would have started runs on the pool: once it is idle, the
        // fake has seen all of them.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        for (const test::FakeRequest &request : server.requests())
            ADD_FAILURE() << "asked " << request.method.constData() << ' ' << request.target.constData();
        EXPECT_EQ(catalogView.content(), BrowseCatalogView::Content::NeedsAccount);
        EXPECT_FALSE(catalogView.platformPicker()->isEnabled());
        EXPECT_TRUE(pipeline.showsAccountNote());
        EXPECT_FALSE(settings.mainCategoryPicker()->isEnabled());
        EXPECT_EQ(sheet->taskPicker()->count(), 1); // only "选择任务...": no cloud task to pick
        // One note per screen; the Tasks screen's in both of its cloud lists. Each in the
        // interface language, following a change of it.
        for (const QString &lang : {QStringLiteral("zh"), QStringLiteral("en")}) {
            l10n.setLang(lang);
            for (const auto &[name, screen] : screens) {
                const QList<CloudAccountNote *> notes = notesShown(screen);
                EXPECT_EQ(notes.size(), screen == &tasksView ? 2 : 1) << name;
                for (const CloudAccountNote *note : notes) {
                    EXPECT_EQ(note->text(), l10n.t(QStringLiteral("login.needs_partner_account"))) << name;
                    EXPECT_NE(note->text(), QStringLiteral("login.needs_partner_account")) << name;
                }
            }
        }
        return;
    }

    ASSERT_TRUE(waitUntil([&] { return catalogView.content() == BrowseCatalogView::Content::Grid; }));
    ASSERT_TRUE(waitUntil([&] { return !pipeline.model().loading(); }));
    EXPECT_EQ(pipeline.model().markupEbay(), QStringLiteral("4.0"));
    EXPECT_EQ(pipeline.model().categories().size(), 1);
    EXPECT_FALSE(pipeline.showsAccountNote());
    ASSERT_TRUE(waitUntil([&] { return settings.mainCategoryPicker()->count() == 2; }));
    EXPECT_TRUE(settings.mainCategoryPicker()->isEnabled());
    ASSERT_TRUE(waitUntil([&] {
        QCoreApplication::processEvents();
        return tasksView.leftPane()->findChild<QWidget *>(QStringLiteral("task:task1-discover")) != nullptr;
    }));
    for (const auto &[name, screen] : screens)
        EXPECT_TRUE(notesShown(screen).isEmpty()) << name;
    // The sheet was opened before the lists came: a new one offers the cloud's task.
    AddPipelineSheet later(taskStore);
    EXPECT_EQ(later.taskPicker()->itemData(1).toString(), QStringLiteral("task1-discover"));
    EXPECT_TRUE(notesShown(&later).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Users, CloudAccountScreensTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? "LocalGuest" : "SignedInAccount";
                         });

} // namespace
} // namespace zd
