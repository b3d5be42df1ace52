// Plays a title of a disc on the player screen at normal speed for a given time and quits, so
// bench/player/run.sh can measure what watching costs.
//   player_bench DISC_FOLDER TITLE SECONDS
#include "AppPaths.h"
#include "AppSettings.h"
#include "DialogDVDPlayer.h"
#include "DvdMpcCore.h"
#include "SharedFlags.h"
#include "VideoHostWidget.h"
#include "Wait.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    if (args.size() != 4) {
        std::fprintf(stderr, "usage: player_bench DISC_FOLDER TITLE SECONDS\n");
        return 2;
    }
    const uint32_t title = args[2].toUInt();
    const int seconds = args[3].toInt();
    g_settings.fastForwardToMainMovie = 0;
    CDialogDVDPlayer screen;
    screen.resize(960, 640);
    screen.show();
    screen.OpenSource(args[1]);
    if (!g_pDvdCore || !kvc::WaitUntil([] { return g_pDvdCore->m_ulCurDomain != 0; }, 10000, 10)) {
        std::fprintf(stderr, "player_bench: the disc did not open\n");
        return 1;
    }
    g_pDvdCore->PlayTitle(title);
    if (!kvc::WaitUntil([title] { return g_pDvdCore && g_pDvdCore->m_ulCurTitle == title; }, 10000, 10)) {
        std::fprintf(stderr, "player_bench: title %u did not start\n", title);
        return 1;
    }
    auto* video = screen.findChild<CVideoHostWidget*>(QStringLiteral("videoFrame"));
    const uint64_t presentedBefore = video->PresentedCount();
    QElapsedTimer timer;
    timer.start();
    // The application's own event loop, as a user's session runs it. The screen refuses to
    // close while it plays, so playback stops first.
    double played = 0;
    uint64_t presented = 0;
    QTimer::singleShot(seconds * 1000, &app, [&] {
        played = timer.elapsed() / 1000.0;
        presented = video->PresentedCount() - presentedBefore;
        screen.StopPlayer();
        QApplication::quit();
    });
    QApplication::exec();
    std::printf("played %.1f s, %llu pictures presented (%.2f per second)\n", played,
                static_cast<unsigned long long>(presented), presented / played);
    return 0;
}
