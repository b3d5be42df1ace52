// The copy's progress window: it shows the file and the bytes while the copy runs on its worker,
// closes itself at the end, and its Cancel (or Escape) stops the copy with no partial file left.
#include "CopyProgressDlg.h"
#include "ScreenTestSupport.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace kvc::devices;

namespace {

class CopyProgressDlgTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { kvc::screentest::App(); }
    void SetUp() override {
        big = QDir(source.path()).filePath("big movie.mp4");
        QFile file(big);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.resize(8 * 1024 * 1024);
    }
    // A request whose writes wait until the test lets them go, so the window is seen mid-copy.
    CopyRequest HeldRequest() {
        CopyRequest request{{big}, target.filePath("VIDEO"), {}, {}};
        request.write = [this](QFile& file, const char* data, qint64 size) {
            while (!release)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            return file.write(data, size);
        };
        return request;
    }
    QStringList TargetEntries() const {
        return QDir(target.filePath("VIDEO")).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    QTemporaryDir source;
    QTemporaryDir target;
    QString big;
    std::atomic_bool release{false};
};

TEST_F(CopyProgressDlgTest, CancelStopsTheCopyAndRemovesThePartialFile) {
    for (const bool escape : {false, true}) {
        release = false;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<CCopyProgressDlg*>(QApplication::activeModalWidget());
            ASSERT_TRUE(dialog);
            if (escape)
                QTest::keyClick(dialog, Qt::Key_Escape);
            else
                dialog->findChild<QPushButton*>("copyCancel")->click();
            EXPECT_TRUE(dialog->isVisible()) << "it stays until the worker has cleaned up";
            release = true;
        });
        const CopyResult result = CCopyProgressDlg::Run(HeldRequest(), "Copying to the PSP", nullptr);
        EXPECT_EQ(result.outcome, CopyOutcome::Cancelled) << escape;
        EXPECT_TRUE(TargetEntries().isEmpty()) << TargetEntries().join(", ").toStdString();
    }
}

TEST_F(CopyProgressDlgTest, ShowsTheFileAndBytesAndClosesAtTheEnd) {
    QString file;
    QString bytes;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<CCopyProgressDlg*>(QApplication::activeModalWidget());
        ASSERT_TRUE(dialog);
        release = true;
        // The first report arrives once a chunk is written.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return dialog->findChild<QLabel*>("copyBytes")->text().contains(" of "); }, 30000));
        file = dialog->findChild<QLabel*>("copyFile")->text();
        bytes = dialog->findChild<QLabel*>("copyBytes")->text();
    });
    const CopyResult result = CCopyProgressDlg::Run(HeldRequest(), "Copying to the PSP", nullptr);
    EXPECT_EQ(result.outcome, CopyOutcome::Done);
    EXPECT_EQ(TargetEntries(), QStringList{"big movie.mp4"});
    EXPECT_EQ(file, QStringLiteral("Copying \"big movie.mp4\" (1 of 1)"));
    EXPECT_TRUE(bytes.endsWith(QStringLiteral(" of 8.0 MB"))) << bytes.toStdString();
}

} // namespace
