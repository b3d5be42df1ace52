// The taskbar pop-up as a window: its flags, its slide on a test clock, the repeated show, the
// hover style and the click that tells the controller.
#include "TaskbarNotifier.h"

#include "ScreenTestSupport.h"

#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

#include <thread>

using kvc::NotifierPhase;
using kvc::screentest::RecordingScreen;

namespace {

class TaskbarNotifierTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { kvc::screentest::App(); }
    void SetUp() override {
        // The controller screen is the notifier's owner and records the message a click sends; the
        // clock and fixed screen areas make the slide depend only on now and on these rectangles,
        // not on the real display.
        notifier = std::make_unique<CTaskbarNotifier>(&controller);
        // The lambda reads now on every call, so advancing now moves the slide the next time the
        // notifier reads its clock.
        notifier->SetClock([this] { return now; });
        notifier->SetScreenAreas(screen, workArea);
    }
    kvc::SlideFrame FrameAt(double extent) const {
        // The expected frame comes from the same slide function for a bottom panel: 0.0 is the
        // position at Show and 1.0 is fully out.
        return kvc::NotifierSlideFrame(kvc::PanelSide::Bottom, workArea, CTaskbarNotifier::SkinSize(),
                                       extent);
    }
    const QRect screen{0, 0, 800, 600};
    // The work area is 40 px shorter than the screen at the bottom, which is why FrameAt uses
    // PanelSide::Bottom.
    const QRect workArea{0, 0, 800, 560}; // a panel at the bottom
    int64_t now = 1000;
    RecordingScreen controller;
    std::unique_ptr<CTaskbarNotifier> notifier;
};

TEST_F(TaskbarNotifierTest, APopUpThatNeverTakesTheFocus) {
    const Qt::WindowFlags flags = notifier->windowFlags();
    EXPECT_TRUE(flags & Qt::FramelessWindowHint);
    EXPECT_TRUE(flags & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(flags & Qt::WindowDoesNotAcceptFocus);
    EXPECT_TRUE(notifier->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_EQ(notifier->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_TRUE(QRect(QPoint(0, 0), CTaskbarNotifier::SkinSize()).contains(CTaskbarNotifier::TextRect()));
}

TEST_F(TaskbarNotifierTest, SlidesOutStaysAndSlidesBack) {
    notifier->Show(QStringLiteral("A new version is available"));
    EXPECT_TRUE(notifier->isVisible());
    EXPECT_EQ(notifier->Phase(), NotifierPhase::Appearing);
    EXPECT_EQ(notifier->geometry(), FrameAt(0.0).window);

    now += 250;
    QTRY_COMPARE(notifier->geometry(), FrameAt(0.5).window);
    now += 250;
    QTRY_COMPARE(notifier->Phase(), NotifierPhase::Staying);
    EXPECT_EQ(notifier->geometry(), FrameAt(1.0).window);

    // The timeline is 500 ms out, 3000 ms staying and 500 ms back, so 3250 ms after the stay began
    // is halfway back, at 0.5.
    now += 3000 + 250;
    QTRY_COMPARE(notifier->geometry(), FrameAt(0.5).window);
    EXPECT_EQ(notifier->Phase(), NotifierPhase::Disappearing);
    // Shown again while it slides back: fully out at once, with the new text, for a full stay.
    notifier->Show(QStringLiteral("Another version"));
    EXPECT_EQ(notifier->Phase(), NotifierPhase::Staying);
    EXPECT_EQ(notifier->geometry(), FrameAt(1.0).window);
    EXPECT_EQ(notifier->Text(), "Another version");

    // 2999 ms into the new stay it is still staying; one more millisecond ends the stay, and 500
    // completes the slide back, after which the window hides.
    now += 2999;
    // qWait runs the event loop for 50 ms so that a phase change coming too early would show up
    // here.
    QTest::qWait(50);
    EXPECT_EQ(notifier->Phase(), NotifierPhase::Staying);
    now += 1 + 500;
    QTRY_VERIFY(!notifier->isVisible());
    EXPECT_EQ(notifier->Phase(), NotifierPhase::Hidden);
}

TEST_F(TaskbarNotifierTest, ShownFromAnotherThread) {
    std::thread updateCheck([this] { notifier->Show(QStringLiteral("From the update check")); });
    updateCheck.join();
    // Show is called off the GUI thread, and the change appears only once the event loop has run,
    // hence QTRY_COMPARE.
    QTRY_COMPARE(notifier->Phase(), NotifierPhase::Appearing);
    EXPECT_EQ(notifier->Text(), "From the update check");
    EXPECT_TRUE(notifier->isVisible());
}

TEST_F(TaskbarNotifierTest, HoverRedrawsTheTextInAnotherStyle) {
    notifier->Show(QStringLiteral("A new version is available"));
    now += 500;
    QTRY_COMPARE(notifier->geometry(), FrameAt(1.0).window);
    // On a real display the pointer may already be over the pop-up: start from outside.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(notifier.get(), &leave);
    const QImage plain = notifier->grab().toImage();
    // The local, window and screen positions are all (50, 50), a point inside the skin.
    QEnterEvent enter(QPointF(50, 50), QPointF(50, 50), QPointF(50, 50));
    QCoreApplication::sendEvent(notifier.get(), &enter);
    const QImage hovered = notifier->grab().toImage();
    EXPECT_NE(plain, hovered);
    QCoreApplication::sendEvent(notifier.get(), &leave);
    // Leaving brings back exactly the plain image, pixel for pixel.
    EXPECT_EQ(notifier->grab().toImage(), plain);
}

TEST_F(TaskbarNotifierTest, ALeftClickTellsTheController) {
    notifier->Show(QStringLiteral("A new version is available"));
    now += 500;
    QTRY_COMPARE(notifier->Phase(), NotifierPhase::Staying);
    const QPoint inside = CTaskbarNotifier::TextRect().center();

    // A right click and a left press alone send nothing; only the release that completes a left
    // click does.
    QTest::mouseClick(notifier.get(), Qt::RightButton, {}, inside);
    QTest::mousePress(notifier.get(), Qt::LeftButton, {}, inside);
    QCoreApplication::processEvents();
    EXPECT_TRUE(controller.received.isEmpty()) << "neither another button nor a press alone";

    QTest::mouseRelease(notifier.get(), Qt::LeftButton, {}, inside);
    // The message may arrive through the event queue, so the count is polled.
    QTRY_COMPARE(controller.received.size(), 1);
    EXPECT_EQ(controller.received[0].message, kvc::msg::OpenDownloadPage);
    // The message number is pinned to a fixed offset from WM_USER.
    EXPECT_EQ(kvc::msg::OpenDownloadPage, kvc::msg::WM_USER + 2123);
}

} // namespace
