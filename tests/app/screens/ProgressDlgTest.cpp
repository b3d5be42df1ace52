// The progress window: modes, Cancel routing to the owner screen, the preview check box, the
// bar's range, and the screens' message handling that opens, drives and closes it.
#include "ProgressDlg.h"

#include "AppSettings.h"
#include "ConversionRun.h"
#include "ProgressMessages.h"
#include "ScreenTestSupport.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using kvc::screentest::RecordingScreen;
namespace msg = kvc::msg;

namespace {

class ProgressDlgTest : public ::testing::Test {
protected:
    // The screens below are widgets: the application must exist before the fixture does.
    static void SetUpTestSuite() { kvc::screentest::App(); }
    void SetUp() override { owner.show(); }
    void TearDown() override {
        CProgressDlg::Close();
        g_settings.displayVideoWhenConvert = 0;
        // TearDown calls Close whether or not a window is open, and the first test shows a second
        // Close is harmless; the preview setting and the run's preview flag go back to 0 and true
        // because the check box test changes both by clicking.
        kvc::engine::ActiveRun().preview = true;
    }
    // What the owner was sent, by number.
    QList<int> Sent() const {
        // Only the message numbers are kept and payloads are dropped, so each test compares
        // against a plain QList<int>.
        QList<int> numbers;
        for (const auto& m : owner.received)
            numbers << m.message;
        return numbers;
    }
    RecordingScreen owner;
};

TEST_F(ProgressDlgTest, OpenLocksTheOwnerAndCloseReleasesIt) {
    CProgressDlg* dialog = CProgressDlg::Open(&owner, QStringLiteral("Converting Title 3"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(CProgressDlg::Current(), dialog);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(dialog->isWindow());
    EXPECT_EQ(dialog->windowTitle(), "Converting Title 3");
    EXPECT_EQ(dialog->Mode(), CProgressDlg::RecordingMode);
    EXPECT_TRUE(dialog->Text().isEmpty());
    // A fresh window shows position 1 with the text "0%": as the finishing test below shows, a
    // percent of 0 is drawn at the bar's lowest position, 1, while the text keeps the percent
    // given.
    EXPECT_EQ(dialog->BarPosition(), 1);
    EXPECT_EQ(dialog->BarText(), "0%");
    EXPECT_FALSE(owner.isEnabled());
    EXPECT_TRUE(dialog->isEnabled()) << "the owner's lock must not reach the window itself";
    // A Manhattan distance of up to 2 pixels allows for rounding when the two frames differ in
    // size by an odd number of pixels.
    const QPoint offset = dialog->frameGeometry().center() - owner.frameGeometry().center();
    EXPECT_LE(offset.manhattanLength(), 2) << "centred over the owner";

    // Close need not destroy the window at once: the QPointer goes null only when the object is
    // deleted, and QTRY_VERIFY keeps running the event loop until it does, while Current and the
    // owner's lock change at once.
    QPointer<CProgressDlg> guard(dialog);
    CProgressDlg::Close();
    EXPECT_EQ(CProgressDlg::Current(), nullptr);
    EXPECT_TRUE(owner.isEnabled());
    QTRY_VERIFY(guard.isNull());
    CProgressDlg::Close(); // a second close finds nothing to do
    EXPECT_TRUE(owner.isEnabled());
}

TEST_F(ProgressDlgTest, CancelAsksTheOwnerByModeAndTheWindowStays) {
    struct Case {
        const char* how;
        bool finishing;
        int expected;
    };
    // Three ways to cancel, each in both modes; a case enters finishing mode through
    // SetFinishingProgress(40), and the query sent to the owner depends only on the mode, never on
    // how Cancel was asked for.
    const Case cases[] = {
        {"button", false, msg::CancelRecordQuery}, {"button", true, msg::CancelRemuxQuery},
        {"close", false, msg::CancelRecordQuery},  {"close", true, msg::CancelRemuxQuery},
        {"escape", false, msg::CancelRecordQuery}, {"escape", true, msg::CancelRemuxQuery},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.how) + (c.finishing ? " finishing" : " recording"));
        // No Close runs between cases: each Open replaces the window the last case left open, as a
        // later test shows, and only the owner's log is reset.
        owner.received.clear();
        CProgressDlg* dialog = CProgressDlg::Open(&owner, QStringLiteral("Title"));
        if (c.finishing)
            CProgressDlg::SetFinishingProgress(40);
        const QString how = QString::fromLatin1(c.how);
        if (how == "button") {
            QPushButton* cancel = dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel);
            ASSERT_NE(cancel, nullptr);
            QTest::mouseClick(cancel, Qt::LeftButton);
        } else if (how == "close") {
            // QWidget::close returns false when the close event is ignored, which is how the
            // refusal shows here.
            EXPECT_FALSE(dialog->close()) << "the close request is refused";
        } else {
            QTest::keyClick(dialog, Qt::Key_Escape);
        }
        // Exactly one query reaches the owner, and the window neither closes itself nor unlocks
        // the owner; those steps are left to the owner.
        EXPECT_EQ(Sent(), QList<int>{c.expected});
        EXPECT_EQ(CProgressDlg::Current(), dialog);
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_FALSE(owner.isEnabled());
    }
}

TEST_F(ProgressDlgTest, PreviewCheckBoxFollowsTheSettingAndTheRun) {
    struct Case {
        int start;
        bool checkedAtOpen;
        int afterFirstClick;
        int afterSecondClick;
    };
    // Checked means "preview off", which only 0 stands for; 2 is the fresh installation's "on".
    const Case cases[] = {{0, true, 1, 0}, {1, false, 0, 1}, {2, false, 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        g_settings.displayVideoWhenConvert = c.start;
        CProgressDlg* dialog = CProgressDlg::Open(&owner, QStringLiteral("Title"));
        QCheckBox* box = dialog->findChild<QCheckBox*>();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), "Shutoff preview video, check this setting will speed up ripping engine");
        EXPECT_EQ(dialog->PreviewShutOff(), c.checkedAtOpen);
        for (int expected : {c.afterFirstClick, c.afterSecondClick}) {
            QTest::mouseClick(box, Qt::LeftButton);
            EXPECT_EQ(g_settings.displayVideoWhenConvert, expected);
            EXPECT_EQ(dialog->PreviewShutOff(), expected == 0);
            // The active run's atomic preview flag follows the setting: any non-zero value means
            // the preview is on.
            EXPECT_EQ(kvc::engine::ActiveRun().preview.load(), expected != 0);
        }
    }
}

TEST_F(ProgressDlgTest, RecordingAndFinishingProgress) {
    CProgressDlg* dialog = CProgressDlg::Open(&owner, QStringLiteral("Title"));
    // Recording progress sets both the bar and the free text; the mode stays as it was at Open.
    CProgressDlg::SetRecordingProgress(37, QStringLiteral("00:01:10 / 00:03:00"));
    EXPECT_EQ(dialog->Mode(), CProgressDlg::RecordingMode);
    EXPECT_EQ(dialog->BarPosition(), 37);
    EXPECT_EQ(dialog->Text(), "00:01:10 / 00:03:00");

    CProgressDlg::SetFinishingProgress(0);
    EXPECT_EQ(dialog->Mode(), CProgressDlg::FinishingMode);
    EXPECT_EQ(dialog->BarPosition(), 1) << "0 is the bar's lowest position";
    EXPECT_EQ(dialog->BarText(), "0%");
    // Entering finishing mode replaces the recording text with a fixed message.
    EXPECT_EQ(dialog->Text(), "Remuxing output file, Please wait!");
    CProgressDlg::SetFinishingProgress(64);
    EXPECT_EQ(dialog->BarPosition(), 64);
    EXPECT_EQ(dialog->BarText(), "64%") << "the percent given, not one counted from the range's start";
    // Percents above 100 are clamped, so 250 gives position 100 and the text "100%".
    CProgressDlg::SetFinishingProgress(250);
    EXPECT_EQ(dialog->BarPosition(), 100);
    EXPECT_EQ(dialog->BarText(), "100%");
}

TEST_F(ProgressDlgTest, ProgressWithoutAWindowIsIgnored) {
    // The static setters and Close all do nothing when no window exists, and the owner stays
    // enabled.
    CProgressDlg::SetFinishingProgress(50);
    CProgressDlg::SetRecordingProgress(50, QStringLiteral("text"));
    CProgressDlg::Close();
    EXPECT_EQ(CProgressDlg::Current(), nullptr);
    EXPECT_TRUE(owner.isEnabled());
}

TEST_F(ProgressDlgTest, OpeningAgainReplacesTheWindowEvenOverAnotherScreen) {
    // The first window is put in finishing mode at 90 so the test can show the replacement starts
    // from the open state, in recording mode at position 1.
    CProgressDlg* first = CProgressDlg::Open(&owner, QStringLiteral("Title 1"));
    CProgressDlg::SetFinishingProgress(90);
    QPointer<CProgressDlg> firstGuard(first);
    RecordingScreen other;
    other.show();
    CProgressDlg* second = CProgressDlg::Open(&other, QStringLiteral("Title 2"));
    EXPECT_NE(second, first);
    EXPECT_EQ(CProgressDlg::Current(), second);
    EXPECT_EQ(second->Mode(), CProgressDlg::RecordingMode);
    EXPECT_EQ(second->BarPosition(), 1);
    EXPECT_TRUE(owner.isEnabled()) << "the replaced window's owner is free again";
    EXPECT_FALSE(other.isEnabled());
    QTRY_VERIFY(firstGuard.isNull());

    // Escape on the new window asks only its own owner, and in recording mode, so nothing of the
    // first window's owner or mode carries over.
    QTest::keyClick(second, Qt::Key_Escape);
    EXPECT_TRUE(owner.received.isEmpty());
    ASSERT_EQ(other.received.size(), 1);
    EXPECT_EQ(other.received[0].message, msg::CancelRecordQuery);
    CProgressDlg::Close();
    EXPECT_TRUE(other.isEnabled());
}

TEST_F(ProgressDlgTest, AnOwnerDestroyedWithItsWindowLeavesNothingOpen) {
    auto* screen = new RecordingScreen;
    screen->show();
    CProgressDlg::Open(screen, QStringLiteral("Title"));
    // Deleting the owner while its window is open must clear Current; the calls after it have no
    // assertions and only need to run without touching the destroyed window.
    delete screen;
    EXPECT_EQ(CProgressDlg::Current(), nullptr);
    CProgressDlg::SetFinishingProgress(10);
    CProgressDlg::Close();
}

TEST_F(ProgressDlgTest, ScreensHandleTheProgressMessagesAlike) {
    // Each call wraps a message number and an optional payload in an AppMessageEvent for the
    // owner; FinishingProgress carries an int percent and OpenProgress a QString title.
    auto handle = [this](int message, kvc::AppPayload payload = {}) {
        return kvc::HandleProgressWindowMessage(&owner, kvc::AppMessageEvent(message, std::move(payload)));
    };
    EXPECT_TRUE(handle(msg::FinishingProgress, 20)) << "handled, though ignored without a window";
    EXPECT_EQ(CProgressDlg::Current(), nullptr);

    EXPECT_TRUE(handle(msg::OpenProgress, QStringLiteral("Converting")));
    CProgressDlg* dialog = CProgressDlg::Current();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "Converting");
    EXPECT_FALSE(owner.isEnabled());

    EXPECT_TRUE(handle(msg::FinishingProgress, 55));
    EXPECT_EQ(dialog->Mode(), CProgressDlg::FinishingMode);
    EXPECT_EQ(dialog->BarPosition(), 55);

    // Messages that are not about the progress window return false and leave the open window as it
    // is, even a cancel query.
    EXPECT_FALSE(handle(msg::BatchOver));
    EXPECT_FALSE(handle(msg::CancelRecordQuery));
    EXPECT_EQ(CProgressDlg::Current(), dialog);

    EXPECT_TRUE(handle(msg::CloseProgress));
    EXPECT_EQ(CProgressDlg::Current(), nullptr);
    EXPECT_TRUE(owner.isEnabled());
    // A second CloseProgress with nothing open is still reported as handled.
    EXPECT_TRUE(handle(msg::CloseProgress));
}

} // namespace
