// zd-preview: shows one part of a screen on its own, over the files of the current HOME, and
// saves it as a PNG once it has settled. For screenshots of parts no screen places yet.
//   zd-preview selfhosted-empty <png>         the self-hosted stores section, no connection
//   zd-preview selfhosted-rows <png>          the section with a WooCommerce and an OpenCart row
//   zd-preview selfhosted-add <framework> <png>   the add form, that framework chosen, typed in
//   zd-preview selfhosted-run <png>           the run sheet of a push, once the script has ended
// The scenes write their example connections into the current HOME: point it at a scratch folder.
#include "core/text/Text.h"
#include "gui/settings/AddSelfHostedStoreSheet.h"
#include "gui/settings/SelfHostedRunSheet.h"
#include "gui/settings/SelfHostedStoresSection.h"
#include "selfhosted/SelfHostedTargetStore.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPixmap>
#include <QVBoxLayout>

#include <cstdio>
#include <functional>

namespace {

using namespace zd;

int usage()
{
    std::fputs("usage: zd-preview selfhosted-empty|selfhosted-rows|selfhosted-run <png>\n"
               "       zd-preview selfhosted-add <framework> <png>\n",
               stderr);
    return 2;
}

// Runs the event loop until `done` holds (at most 60 s), then a little longer for painting.
bool settle(const std::function<bool()> &done = [] { return true; })
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > 60000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    clock.restart();
    while (clock.elapsed() < 300)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return true;
}

bool save(QWidget *widget, const QString &path)
{
    if (!widget->grab().save(path, "PNG")) {
        std::fputs("cannot write the picture\n", stderr);
        return false;
    }
    return true;
}

SelfHostedTarget example(SelfHostedFramework framework, const QString &name, const QString &url)
{
    SelfHostedTarget target;
    target.id = text::newUuid();
    target.framework = framework;
    target.storeName = name;
    target.storeUrl = url;
    target.keychainRef = SelfHostedTargetStore::newKeychainRef(framework, target.id);
    target.createdAt = QDateTime::currentDateTimeUtc();
    return target;
}

// The section in a window of the Settings screen's width.
int showSection(SelfHostedTargetStore &store, const QString &png)
{
    QWidget window;
    auto *column = new QVBoxLayout(&window);
    column->setContentsMargins(20, 20, 20, 20);
    column->addWidget(new SelfHostedStoresSection(store));
    column->addStretch(1);
    window.resize(720, 10);
    window.show();
    window.resize(720, window.sizeHint().height());
    settle();
    return save(&window, png) ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zadodeduv"));
    const QStringList args = QApplication::arguments().mid(1);
    if (args.size() < 2)
        return usage();
    const QString scene = args.at(0);
    SelfHostedTargetStore store;

    if (scene == QLatin1String("selfhosted-empty") && args.size() == 2)
        return showSection(store, args.at(1));

    if (scene == QLatin1String("selfhosted-rows") && args.size() == 2) {
        SelfHostedTarget woo = example(SelfHostedFramework::WooCommerce, QStringLiteral("Main Shop"),
                                       QStringLiteral("https://shop.example.com"));
        store.add(woo, QStringLiteral("ck_example:cs_example"));
        store.recordTestOutcome(woo.id, true);
        store.add(example(SelfHostedFramework::OpenCart, QStringLiteral("家居小铺 Home Goods"),
                          QStringLiteral("https://opencart.example.com/index.php?route=api")),
                  QStringLiteral("example"));
        return showSection(store, args.at(1));
    }

    if (scene == QLatin1String("selfhosted-add") && args.size() == 3) {
        const auto framework = SelfHostedFramework::fromRawValue(args.at(1));
        if (!framework)
            return usage();
        AddSelfHostedStoreSheet sheet(store);
        sheet.setAttribute(Qt::WA_DeleteOnClose, false);
        sheet.frameworkPicker()->setCurrentIndex(int(SelfHostedFramework::allCases().indexOf(*framework)));
        sheet.storeNameField()->setText(QStringLiteral("Main Shop"));
        sheet.storeUrlField()->setText(QStringLiteral("https://shop.example.com"));
        sheet.apiTokenField()->setText(QStringLiteral("example-token"));
        sheet.resize(560, 600);
        sheet.show();
        settle();
        return save(&sheet, args.at(2)) ? 0 : 1;
    }

    if (scene == QLatin1String("selfhosted-run") && args.size() == 2) {
        SelfHostedTarget shop = example(SelfHostedFramework::Shopify, QStringLiteral("Main Shop"),
                                        QStringLiteral("https://main-shop.myshopify.com"));
        shop.apiVersion = QStringLiteral("2024-04");
        store.add(shop, QStringLiteral("shpat_example"));
        SelfHostedRunSheet sheet(store, shop, SelfHostedRunSheet::Action::Push, 5);
        sheet.setAttribute(Qt::WA_DeleteOnClose, false);
        sheet.resize(760, 500);
        sheet.show();
        if (!settle([&] { return sheet.run().exitCode().has_value(); }))
            return 1;
        return save(&sheet, args.at(1)) ? 0 : 1;
    }
    return usage();
}
