/*
 * Drives the self-hosted store settings widgets through Qt test input, over one
 * SelfHostedTargetStore built on UserDefaults::standard() and the secrets KeychainHelper holds.
 * The widgets covered are the section that lists targets, the sheet that adds one, the per-target
 * rows with their removal question, and the run sheet that executes a scripted child task. Each
 * test seeds the shared store, builds widgets over it, clicks or types, then checks both the
 * widgets and what the store and keychain hold. Each run-sheet test sets the script's behaviour
 * with does() before any run is started.
 */
#include "GuiTestSupport.h"

#include "core/UserDefaults.h"
#include "core/secrets/KeychainHelper.h"
#include "core/text/Text.h"
#include "gui/FixedTexts.h"
#include "gui/settings/AddSelfHostedStoreSheet.h"
#include "gui/settings/SelfHostedRunSheet.h"
#include "gui/settings/SelfHostedStoresSection.h"
#include "gui/settings/SelfHostedTargetRow.h"
#include "gui/settings/SelfHostedTexts.h"
#include "gui/widgets/Capsule.h"
#include "gui/widgets/Style.h"
#include "selfhosted/TargetFixtures.h"
#include "support/FakeTaskScript.h"
#include "support/TempHome.h"
#include "support/TestPrinters.h"
#include "support/Utf8.h"
#include "support/Wait.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace zd {
namespace {

using Status = SelfHostedTarget::Status;

// Fixture whose helpers seed targets, show a section and fill the add form, all over the single
// store member.
class SelfHostedStoresSectionTest : public test::TempHomeTest {
protected:
    // Adds an example target with the literal secret "token" and returns the local copy; the
    // removal test compares the store's list against such copies, so they must equal what the
    // store keeps.
    SelfHostedTarget addTarget(SelfHostedFramework framework, Status status = Status::Unverified,
                               const QString &name = QStringLiteral("Main Shop"))
    {
        SelfHostedTarget t = test::exampleTarget(framework, name);
        t.status = status;
        store.add(t, QStringLiteral("token"));
        return t;
    }

    // Sizes and shows the section, then processes pending events once so layout and visibility
    // settle before visibleTexts or clicks run; the caller owns the widget.
    std::unique_ptr<SelfHostedStoresSection> shownSection()
    {
        auto section = std::make_unique<SelfHostedStoresSection>(store);
        section->resize(720, 400);
        section->show();
        QCoreApplication::processEvents();
        return section;
    }

    // Sets only the three text fields the save check reads; the framework picker and version field
    // keep whatever they held.
    static void fill(AddSelfHostedStoreSheet &sheet, const QString &name, const QString &url, const QString &token)
    {
        sheet.storeNameField()->setText(name);
        sheet.storeUrlField()->setText(url);
        sheet.apiTokenField()->setText(token);
    }

    // Every widget a test builds shares this store, so a change made through one widget shows in
    // the store the assertions read.
    SelfHostedTargetStore store{UserDefaults::standard()};
};

TEST_F(SelfHostedStoresSectionTest, EmptySectionShowsCaptionNoStoresLineAndAddButton)
{
    auto section = shownSection();
    EXPECT_EQ(section->title(), QStringLiteral("自建店铺 / Self-hosted stores"));
    // Blank entries are filtered out, so the whole visible content must be exactly the caption and
    // the no-stores line, in that order.
    EXPECT_EQ(test::visibleTexts(section.get()).filter(QRegularExpression(QStringLiteral("\\S"))),
              (QStringList{FixedTexts::kSelfHostedSectionCaption, FixedTexts::kSelfHostedNoStores}));
    EXPECT_EQ(section->addButton()->text(), QStringLiteral("添加自建店铺 / Add Store"));
    EXPECT_TRUE(section->rows().isEmpty());
}

TEST_F(SelfHostedStoresSectionTest, SaveNeedsNameAddressWithExactSchemeAndToken)
{
    struct Case {
        const char *name;
        const char *url;
        const char *token;
        bool canSave;
    };
    const Case cases[] = {
        {"Main", "https://shop.example.com", "tok", true},
        {"Main", "http://shop.example.com", "tok", true},
        {"Main", "https://", "tok", true},
        {"Main", "HTTPS://shop.example.com", "tok", false},
        {"Main", " https://shop.example.com", "tok", false},
        {"Main", "shop.example.com", "tok", false},
        {"Main", "ftp://shop.example.com", "tok", false},
        {"Main", "https://shop.example.com", "  \t ", false},
        {"Main", "https://shop.example.com", "", false},
        {" \t", "https://shop.example.com", "tok", false},
        {"Main", "", "tok", false},
    };
    // One sheet is reused; each case overwrites all three fields, so no value carries over between
    // cases.
    AddSelfHostedStoreSheet sheet(store);
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " | " + c.url + " | " + c.token);
        fill(sheet, test::u8(c.name), test::u8(c.url), test::u8(c.token));
        EXPECT_EQ(sheet.canSave(), c.canSave);
        // The save button's enabled state must follow canSave after every edit.
        EXPECT_EQ(sheet.saveButton()->isEnabled(), c.canSave);
    }
}

TEST_F(SelfHostedStoresSectionTest, SavedFormBecomesAnUnverifiedRowWithItsTokenAsTyped)
{
    auto section = shownSection();
    QTest::mouseClick(section->addButton(), Qt::LeftButton);
    // QPointer becomes null when the sheet is deleted, which is how the wait below sees that
    // saving closed it.
    QPointer<AddSelfHostedStoreSheet> sheet = section->addSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->framework(), SelfHostedFramework::Shopify);
    // Typed while the default framework shows the version field, to check the value survives being
    // hidden and is trimmed on save.
    sheet->apiVersionField()->setText(QStringLiteral(" 2024-04 "));
    sheet->frameworkPicker()->setCurrentIndex(1); // WooCommerce: the version field is hidden, kept
    // Name and address lose their surrounding whitespace on save, but the token's trailing space
    // is kept.
    fill(*sheet, QStringLiteral("  My Woo\t"), QStringLiteral("https://woo.example.com  "), QStringLiteral("ck:cs "));
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return sheet.isNull(); }));

    ASSERT_EQ(store.targets().size(), 1);
    const SelfHostedTarget &saved = store.targets().at(0);
    EXPECT_EQ(saved.framework, SelfHostedFramework::WooCommerce);
    EXPECT_EQ(saved.storeName, QStringLiteral("My Woo"));
    EXPECT_EQ(saved.storeUrl, QStringLiteral("https://woo.example.com"));
    EXPECT_EQ(saved.apiVersion, QStringLiteral("2024-04"));
    EXPECT_EQ(saved.status, Status::Unverified);
    // The secret reference is a framework prefix followed by the new target's id, and it loads
    // back the token exactly as typed.
    EXPECT_EQ(saved.keychainRef, QStringLiteral("selfhosted.woocommerce.") + saved.id);
    EXPECT_EQ(KeychainHelper::load(saved.keychainRef), QStringLiteral("ck:cs "));

    ASSERT_EQ(section->rows().size(), 1);
    // A freshly saved target shows the unverified label.
    EXPECT_EQ(section->rows().at(0)->statusCapsule()->text(), QStringLiteral("未验证"));
    EXPECT_FALSE(test::visibleTexts(section.get()).contains(FixedTexts::kSelfHostedNoStores));

    // A new form starts empty, with Shopify.
    section->openAddSheet();
    EXPECT_EQ(section->addSheet()->framework(), SelfHostedFramework::Shopify);
    EXPECT_TRUE(section->addSheet()->storeNameField()->text().isEmpty());
    // Rejecting closes the second sheet without adding a target.
    section->addSheet()->reject();
}

TEST_F(SelfHostedStoresSectionTest, FrameworkChoiceChangesHintsWarningAndVersionButKeepsTypedValues)
{
    AddSelfHostedStoreSheet sheet(store);
    sheet.resize(560, 600);
    sheet.show();
    fill(sheet, QStringLiteral("n"), QStringLiteral("https://x"), QStringLiteral("t"));
    // Same typed values across every framework: the warning shows only for coming-soon ones, the
    // version field only for the default framework, and hints, placeholder and doc link follow the
    // choice.
    for (SelfHostedFramework framework : SelfHostedFramework::allCases()) {
        SCOPED_TRACE(framework.rawValue().toStdString());
        // The picker index is the framework's position in allCases(), so picker order must match
        // that list.
        sheet.frameworkPicker()->setCurrentIndex(int(SelfHostedFramework::allCases().indexOf(framework)));
        const QStringList labels = test::visibleTexts(&sheet);
        EXPECT_EQ(labels.contains(FixedTexts::kSelfHostedComingSoonWarning), framework.isComingSoon());
        EXPECT_TRUE(labels.contains(SelfHostedTexts::tokenHint(framework)));
        EXPECT_EQ(sheet.apiVersionField()->isVisibleTo(&sheet), framework == SelfHostedFramework::Shopify);
        EXPECT_EQ(sheet.storeUrlField()->placeholderText(), SelfHostedTexts::storeUrlPlaceholder(framework));
        // The link label holds the fully encoded URL, so the check compares against that form.
        EXPECT_TRUE(sheet.findChild<QLabel *>(QStringLiteral("tokenLink"))
                        ->text()
                        .contains(framework.tokenSetupDocUrl().toString(QUrl::FullyEncoded)));
        EXPECT_EQ(sheet.frameworkPicker()->currentText().endsWith(QStringLiteral("(Coming soon)")),
                  framework.isComingSoon());
        EXPECT_EQ(sheet.storeNameField()->text(), QStringLiteral("n"));
        // Coming-soon frameworks can still be saved.
        EXPECT_TRUE(sheet.canSave());
    }
}

TEST_F(SelfHostedStoresSectionTest, RowsShowStatusAndOfferPushOnlyWhereTheScriptCanPush)
{
    struct Case {
        SelfHostedFramework framework;
        Status status;
        const char *pill;
        Style::Color color;
    };
    // One target per case in this order; rows must follow insertion order for row i to match case
    // i.
    const Case cases[] = {
        {SelfHostedFramework::Shopify, Status::Active, "已连接", Style::Color::Green},
        {SelfHostedFramework::WooCommerce, Status::Unverified, "未验证", Style::Color::Orange},
        {SelfHostedFramework::Magento2, Status::Paused, "已暂停", Style::Color::Gray},
        {SelfHostedFramework::OpenCart, Status::Failed, "失败", Style::Color::Red},
        {SelfHostedFramework::BigCommerce, Status::Unverified, "未验证", Style::Color::Orange},
    };
    for (const Case &c : cases)
        addTarget(c.framework, c.status);
    auto section = shownSection();
    ASSERT_EQ(section->rows().size(), 5);
    for (int i = 0; i < 5; ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.framework.rawValue().toStdString());
        const SelfHostedTargetRow *row = section->rows().at(i);
        EXPECT_EQ(row->statusCapsule()->text(), test::u8(c.pill));
        EXPECT_EQ(row->statusCapsule()->color(), Style::color(c.color));
        EXPECT_EQ(row->testButton()->text(), QStringLiteral("测试 / Test"));
        // Push is offered only for frameworks not marked coming soon; for those the row has no
        // push button at all rather than a disabled one.
        EXPECT_EQ(row->pushButton() != nullptr, !c.framework.isComingSoon());
        EXPECT_EQ(test::visibleTexts(row).contains(QStringLiteral("Coming soon")), c.framework.isComingSoon());
        EXPECT_TRUE(test::visibleTexts(row).contains(c.framework.displayName()));
    }
    // The push label carries the count 5, the same limit the run test below sees for a Health run.
    EXPECT_EQ(section->rows().at(0)->pushButton()->text(), QStringLiteral("推送 5 / Push 5"));
}

TEST_F(SelfHostedStoresSectionTest, RemovalAsksFirstAndTakesRecordAndTokenOnlyWhenConfirmed)
{
    const SelfHostedTarget kept = addTarget(SelfHostedFramework::Shopify, Status::Active, QStringLiteral("Kept"));
    const SelfHostedTarget gone = addTarget(SelfHostedFramework::WooCommerce, Status::Active, QStringLiteral("Gone"));
    auto section = shownSection();
    // Row 1 belongs to the second target added.
    SelfHostedTargetRow *row = section->rows().at(1);

    QTest::mouseClick(row->removeButton(), Qt::LeftButton);
    // The question exists only while it is open.
    ASSERT_TRUE(row->removalQuestion());
    EXPECT_EQ(row->removalQuestion()->text(), QStringLiteral("移除 Gone?"));
    EXPECT_EQ(row->removalQuestion()->informativeText(), FixedTexts::kSelfHostedRemoveMessage);
    // Buttons are found by object name, so those names are part of what the test relies on.
    QTest::mouseClick(row->removalQuestion()->findChild<QPushButton *>(QStringLiteral("cancelRemove")), Qt::LeftButton);
    // Cancelling does not remove the question at once, so the test waits for it to go.
    ASSERT_TRUE(test::waitUntil([&] { return !row->removalQuestion(); }));
    // Cancel leaves both records and the second target's secret untouched.
    EXPECT_EQ(store.targets(), (QList<SelfHostedTarget>{kept, gone}));
    EXPECT_EQ(KeychainHelper::load(gone.keychainRef), QStringLiteral("token"));

    QTest::mouseClick(row->removeButton(), Qt::LeftButton);
    ASSERT_TRUE(row->removalQuestion());
    // Confirming deletes the row widget, so it is watched through QPointer rather than the raw
    // pointer.
    QPointer<SelfHostedTargetRow> watched = row;
    QTest::mouseClick(row->removalQuestion()->findChild<QPushButton *>(QStringLiteral("confirmRemove")),
                      Qt::LeftButton);
    // Record and secret go at the click itself; only the row's deletion is deferred, hence the
    // wait below.
    EXPECT_EQ(store.targets(), (QList<SelfHostedTarget>{kept}));
    EXPECT_FALSE(KeychainHelper::load(gone.keychainRef));
    EXPECT_EQ(KeychainHelper::load(kept.keychainRef), QStringLiteral("token"));
    ASSERT_TRUE(test::waitUntil([&] { return watched.isNull(); }));
    ASSERT_EQ(section->rows().size(), 1);
    // The one remaining row shows the kept target.
    EXPECT_EQ(section->rows().at(0)->target(), kept);
}

// The run sheet over the stand-in push script.
class SelfHostedRunSheetTest : public SelfHostedStoresSectionTest {
protected:
    // Scripts the child at the path the push run executes; each test sets its behaviour before a
    // run starts.
    test::FakeTaskScript script{SelfHostedPushRun::scriptPath()};
};

TEST_F(SelfHostedRunSheetTest, FailedTestShowsTheExitCodeAndTheRowTurnsFailed)
{
    addTarget(SelfHostedFramework::Shopify, Status::Active);
    // The script exits with code 3.
    script.does({QStringLiteral("--mode"), QStringLiteral("exit"), QStringLiteral("--code"), QStringLiteral("3")});
    auto section = shownSection();
    SelfHostedTargetRow *row = section->rows().at(0);
    QTest::mouseClick(row->testButton(), Qt::LeftButton);
    QPointer<SelfHostedRunSheet> sheet = row->runSheet();
    ASSERT_TRUE(sheet);
    // The row's test button opens a Health run with a limit of 5 and a sheet of at least 700 by
    // 460.
    EXPECT_EQ(sheet->run().action(), SelfHostedRunSheet::Action::Health);
    EXPECT_EQ(sheet->run().limit(), 5);
    EXPECT_EQ(sheet->windowTitle(), QStringLiteral("测试连接 / Test connection"));
    EXPECT_GE(sheet->minimumWidth(), 700);
    EXPECT_GE(sheet->minimumHeight(), 460);

    // exitCode stays empty while the child runs, so its presence marks the end.
    ASSERT_TRUE(test::waitUntil([&] { return sheet->run().exitCode().has_value(); }));
    EXPECT_EQ(sheet->statusText(), QStringLiteral("退出码: 3 / Exit: 3"));
    EXPECT_EQ(sheet->footerButton()->text(), QStringLiteral("关闭 / Close"));
    // The pane shows the run's log verbatim.
    EXPECT_EQ(sheet->logText(), sheet->run().log());
    // The row that opened the sheet stays, showing the new status.
    ASSERT_EQ(section->rows().at(0), row);
    EXPECT_EQ(row->statusCapsule()->text(), QStringLiteral("失败"));

    // Ctrl+Return on the finished sheet closes it, after which the row holds no sheet.
    QTest::keyClick(sheet, Qt::Key_Return, Qt::ControlModifier);
    // The wait's result is not asserted; the row check below decides.
    test::waitUntil([&] { return sheet.isNull(); });
    EXPECT_FALSE(row->runSheet());
}

TEST_F(SelfHostedRunSheetTest, CancelKeepsTheSheetAndShowsTheSignalOnceTheChildHasEnded)
{
    addTarget(SelfHostedFramework::WooCommerce, Status::Active);
    // A long sleep keeps the child running until it is cancelled.
    script.does({QStringLiteral("--mode"), QStringLiteral("sleep"), QStringLiteral("--ms"), QStringLiteral("60000")});
    auto section = shownSection();
    section->rows().at(0)->openRunSheet(SelfHostedRunSheet::Action::Health);
    SelfHostedRunSheet *sheet = section->rows().at(0)->runSheet();
    // Seeing the child's own output proves it started before cancel is pressed.
    ASSERT_TRUE(test::waitUntil([&] { return sheet->logText().contains(QStringLiteral("sleeping")); }));
    EXPECT_EQ(sheet->statusText(), QStringLiteral("运行中… / Running…"));
    EXPECT_EQ(sheet->footerButton()->text(), QStringLiteral("取消 / Cancel"));

    QTest::mouseClick(sheet->footerButton(), Qt::LeftButton);
    // Right after cancel the status is empty and the button already reads Close, though the child
    // has not ended yet.
    EXPECT_EQ(sheet->statusText(), QString());
    EXPECT_EQ(sheet->footerButton()->text(), QStringLiteral("关闭 / Close"));
    ASSERT_TRUE(test::waitUntil([&] { return sheet->run().exitCode().has_value(); }));
    // Only once the child has ended does the status show its exit code; the target is then failed
    // and the sheet stays open.
    EXPECT_EQ(sheet->statusText(), QStringLiteral("退出码: 15 / Exit: 15"));
    EXPECT_EQ(store.targets().at(0).status, Status::Failed);
    EXPECT_TRUE(sheet->isVisible());
}

TEST_F(SelfHostedRunSheetTest, SheetClosedMidTestStillRecordsTheOutcome)
{
    addTarget(SelfHostedFramework::Shopify);
    script.does({QStringLiteral("--mode"), QStringLiteral("sleep"), QStringLiteral("--ms"), QStringLiteral("60000")});
    auto section = shownSection();
    section->rows().at(0)->openRunSheet(SelfHostedRunSheet::Action::Health);
    QPointer<SelfHostedRunSheet> sheet = section->rows().at(0)->runSheet();
    ASSERT_TRUE(test::waitUntil([&] { return sheet->logText().contains(QStringLiteral("sleeping")); }));
    // Closing mid-run destroys the sheet while the child is still sleeping.
    QTest::mouseClick(sheet->closeButton(), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return sheet.isNull(); }));
    // The target still turns failed after the sheet is gone, so recording the outcome does not
    // depend on the sheet.
    ASSERT_TRUE(test::waitUntil([&] { return store.targets().at(0).status == Status::Failed; }));
}

TEST_F(SelfHostedRunSheetTest, PaneFollowsTheCutLogAndShowsSuccess)
{
    addTarget(SelfHostedFramework::Shopify);
    // 1500 lines make the run cut its log, which then begins with the truncation marker.
    script.does({QStringLiteral("--mode"), QStringLiteral("burst"), QStringLiteral("--lines"), QStringLiteral("1500")});
    // Built directly as a Push with a limit of 5; the pane is empty until the sheet is shown.
    SelfHostedRunSheet sheet(store, store.targets().at(0), SelfHostedRunSheet::Action::Push, 5);
    EXPECT_EQ(sheet.logText(), QString());
    sheet.show();
    ASSERT_TRUE(test::waitUntil([&] { return sheet.run().exitCode().has_value(); }));
    EXPECT_TRUE(sheet.run().log().startsWith(SelfHostedPushRun::truncationMarker()));
    EXPECT_EQ(sheet.logText(), sheet.run().log());
    EXPECT_EQ(sheet.statusText(), QStringLiteral("成功 / Success"));
    // A successful push leaves an unverified target unverified, unlike the failed runs above.
    EXPECT_EQ(store.targets().at(0).status, Status::Unverified);
}

} // namespace
} // namespace zd
