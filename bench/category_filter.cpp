// The pipeline-settings screen's category search: milliseconds per keystroke over 2,000
// categories in 40 groups, as the screen does it (the model's filter text, then the rows it
// shows and hides, laid out), against the anchor of a QTreeView over a QSortFilterProxyModel
// holding the same data (filter, expand every group, lay out). The ratio to the anchor is
// printed after the table.
#include "RatioReporter.h"
#include "gui/pipeline/PipelineSettingsView.h"
#include "screenshots/ScreenServices.h"
#include "support/FakeHttpServer.h"
#include "support/TempHome.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTreeView>

#include <benchmark/benchmark.h>

namespace {

constexpr int kGroups = 40;
constexpr int kPerGroup = 50;

const QStringList &words()
{
    static const QStringList list{"cable", "phone", "mug", "lamp", "case", "sock", "bag", "watch", "ring", "cup"};
    return list;
}

QString groupName(int g)
{
    return QStringLiteral("类目 %1").arg(g, 2, 10, QLatin1Char('0'));
}

QString categoryName(int g, int i)
{
    return words()[(g + i) % words().size()] + QStringLiteral(" holder ") + QString::number(g * kPerGroup + i);
}

QByteArray categoriesJson()
{
    QJsonArray list;
    for (int g = 0; g < kGroups; ++g) {
        for (int i = 0; i < kPerGroup; ++i) {
            list.append(QJsonObject{{"name", categoryName(g, i)},
                                    {"l1", groupName(g)},
                                    {"search_terms", QJsonArray{words()[i % words().size()]}},
                                    {"brand_safe", i % 3 == 0},
                                    {"enabled", i % 2 == 0}});
        }
    }
    return QJsonDocument(list).toJson(QJsonDocument::Compact);
}

// What a seller types and takes back: growing words, a group's name, an empty field.
const QStringList &keystrokes()
{
    static const QStringList list{"c", "ca", "cab",  "cabl",   "cable",   "cabl",   "cab",  "ca", "c",
                                  "",  "类", "类目", "类目 1", "类目 12", "类目 1", "类目", "类", "",
                                  "h", "ho", "hol",  "1",      "12",      "123",    "12",   "1",  ""};
    return list;
}

void settle()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

void Screen(benchmark::State &state)
{
    zd::test::ScopedTempHome home;
    zd::test::FakeHttpServer cloud;
    cloud.reply("GET", "/api/settings", zd::test::FakeResponse::json("{}"));
    cloud.reply("GET", "/api/settings/categories", zd::test::FakeResponse::json(categoriesJson()));
    zd::test::ScreenServices services(cloud.url(QStringLiteral("/api")));
    zd::PipelineSettingsView view(services.env());
    view.resize(1000, 800);
    view.show();
    while (view.model().loading())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    view.model().setSelectedTab(zd::PipelineTab::Categories);
    settle();
    std::size_t k = 0;
    for (auto _ : state) {
        view.model().setCategorySearch(keystrokes()[k++ % keystrokes().size()]);
        settle();
    }
    state.SetItemsProcessed(state.iterations());
}

// Accepts a group whose name matches with all its rows, and a row whose name matches.
class CategoryProxy : public QSortFilterProxyModel {
public:
    CategoryProxy()
    {
        setRecursiveFilteringEnabled(true);
        setAutoAcceptChildRows(true);
        setFilterCaseSensitivity(Qt::CaseInsensitive);
    }
};

void ProxyTree(benchmark::State &state)
{
    QStandardItemModel source;
    for (int g = 0; g < kGroups; ++g) {
        auto *group = new QStandardItem(groupName(g));
        for (int i = 0; i < kPerGroup; ++i) {
            auto *row = new QStandardItem(categoryName(g, i));
            row->setCheckable(true);
            row->setCheckState(i % 2 == 0 ? Qt::Checked : Qt::Unchecked);
            group->appendRow(row);
        }
        source.appendRow(group);
    }
    CategoryProxy proxy;
    proxy.setSourceModel(&source);
    QTreeView tree;
    tree.setModel(&proxy);
    tree.setHeaderHidden(true);
    tree.resize(1000, 800);
    tree.expandAll();
    tree.show();
    settle();
    std::size_t k = 0;
    for (auto _ : state) {
        proxy.setFilterFixedString(keystrokes()[k++ % keystrokes().size()]);
        tree.expandAll();
        settle();
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(ProxyTree)->Unit(benchmark::kMillisecond);
BENCHMARK(Screen)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    zd::bench::RatioReporter reporter({{"Screen/ProxyTree", "Screen", "ProxyTree"}}, " (time per keystroke)");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
