// The loading notice: open, close and replace, the screen's lock, and the screens' messages.
#include "LoadingDlg.h"

#include "ProgressMessages.h"
#include "ScreenTestSupport.h"

#include <QProgressBar>
#include <QTest>

#include <gtest/gtest.h>

using kvc::screentest::RecordingScreen;
namespace msg = kvc::msg;

namespace {

// Each test starts with a shown RecordingScreen, and TearDown closes whatever notice is still
// open, so a test that fails midway does not leave the next test's screen disabled.
class LoadingDlgTest : public ::testing::Test {
protected:
    // The screens below are widgets: the application must exist before the fixture does.
    static void SetUpTestSuite() { kvc::screentest::App(); }
    void SetUp() override { screen.show(); }
    void TearDown() override { CLoadingDlg::Close(); }
    bool Handle(int message) {
        // Handle sends the message with an empty payload through the same handler the screens use
        // and returns whether it was taken; both messages here are expected to be taken.
        return kvc::HandleProgressWindowMessage(&screen, kvc::AppMessageEvent(message, {}));
    }
    RecordingScreen screen;
};

TEST_F(LoadingDlgTest, ShownOverTheLockedScreenUntilClosed) {
    EXPECT_TRUE(Handle(msg::ShowLoading));
    CLoadingDlg* notice = CLoadingDlg::Current();
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_TRUE(notice->isWindow());
    EXPECT_TRUE(notice->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(notice->Text(), "Loading media files,please wait...");
    EXPECT_FALSE(screen.isEnabled());
    // The two centres may differ by a pixel or two when odd widths and heights are halved with
    // rounding, so the check allows 2 rather than demanding equality.
    const QPoint offset = notice->frameGeometry().center() - screen.frameGeometry().center();
    EXPECT_LE(offset.manhattanLength(), 2) << "centred over the screen";
    const auto* busy = notice->findChild<QProgressBar*>();
    ASSERT_NE(busy, nullptr);
    // Qt draws a bar whose minimum equals its maximum as an indeterminate busy indicator.
    EXPECT_EQ(busy->minimum(), busy->maximum()) << "a busy bar, not a frozen one";

    // Current() turns null at once, but the widget itself goes away later; the QPointer clears
    // when it is destroyed, and QTRY_VERIFY keeps the event loop running until then.
    QPointer<CLoadingDlg> guard(notice);
    EXPECT_TRUE(Handle(msg::CloseLoading));
    EXPECT_EQ(CLoadingDlg::Current(), nullptr);
    EXPECT_TRUE(screen.isEnabled());
    QTRY_VERIFY(guard.isNull());
}

TEST_F(LoadingDlgTest, OpeningAgainReplacesAndACloseWithoutANoticeIsIgnored) {
    // A close with no notice open is still reported as handled and leaves the screen as it was.
    EXPECT_TRUE(Handle(msg::CloseLoading));
    EXPECT_TRUE(screen.isEnabled());

    CLoadingDlg* first = CLoadingDlg::Open(&screen);
    QPointer<CLoadingDlg> firstGuard(first);
    RecordingScreen other;
    other.show();
    CLoadingDlg* second = CLoadingDlg::Open(&other);
    EXPECT_NE(second, first);
    EXPECT_EQ(CLoadingDlg::Current(), second);
    EXPECT_TRUE(screen.isEnabled()) << "the replaced notice's screen is free again";
    EXPECT_FALSE(other.isEnabled());
    QTRY_VERIFY(firstGuard.isNull());
    CLoadingDlg::Close();
    EXPECT_TRUE(other.isEnabled());
}

TEST_F(LoadingDlgTest, AScreenDestroyedWithItsNoticeLeavesNothingOpen) {
    auto* doomed = new RecordingScreen;
    doomed->show();
    CLoadingDlg::Open(doomed);
    // Deleting the screen under an open notice must clear Current(), so the Close afterwards has
    // nothing to close.
    delete doomed;
    EXPECT_EQ(CLoadingDlg::Current(), nullptr);
    CLoadingDlg::Close();
}

} // namespace
