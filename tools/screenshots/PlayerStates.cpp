/*
 * Defines screenshot states for the DVD player: empty, at the sample disc's menu, playing a title,
 * and with the popup menu, crop dialog or a recording on top. Each step waits for the global DVD
 * core before moving on. PlayerAtTheMenu waits for the core to leave domain zero. PlayerInTitle
 * builds on it, waits for the title domain, then seeks. The disc folder reaches these helpers as
 * the state's second argument.
 */
#include "ScreenshotStates.h"

#include "AppSettings.h"
#include "DialogDVDPlayer.h"
#include "DialogInputSizeSetting.h"
#include "DvdMpcCore.h"
#include "MessageBus.h"
#include "AppMessages.h"
#include "SharedFlags.h"
#include "Wait.h"

#include <QAbstractButton>
#include <QDir>
#include <QGuiApplication>
#include <QScreen>

namespace kvc::screenshots {
namespace {

constexpr uint32_t kTitleDomain = 4;

CDialogDVDPlayer* OpenPlayer(Scene& scene) {
    auto* player = scene.Open<CDialogDVDPlayer>();
    player->resize(1000, 640);
    player->move(QGuiApplication::primaryScreen()->availableGeometry().center() - player->rect().center());
    player->show();
    return player;
}

// The sample disc's menu on the screen (no fast forward), as a user sees it after opening it.
CDialogDVDPlayer* PlayerAtTheMenu(Scene& scene, const QString& discs) {
    // This is set before the source opens, so playback stops at the disc's menu.
    g_settings.fastForwardToMainMovie = 0;
    CDialogDVDPlayer* player = OpenPlayer(scene);
    player->OpenSource(QDir(discs).filePath(QStringLiteral("sample")));
    // The wait succeeds once the core exists and reports a nonzero domain. The player is returned
    // whether or not the wait succeeded.
    WaitUntil([] { return g_pDvdCore && g_pDvdCore->m_ulCurDomain != 0; }, 5000);
    return player;
}

// Title 1 of the sample disc playing from second, with the pointer away from the picture.
CDialogDVDPlayer* PlayerInTitle(Scene& scene, const QString& discs, int second) {
    CDialogDVDPlayer* player = PlayerAtTheMenu(scene, discs);
    // The core may still be missing if the menu wait gave up, so PlayTitle is only called when it
    // exists.
    if (g_pDvdCore)
        g_pDvdCore->PlayTitle(1);
    WaitUntil([] { return g_pDvdCore && g_pDvdCore->m_ulCurDomain == kTitleDomain; }, 5000);
    // The seek target is sent as an application message carrying the second, rather than through a
    // direct call.
    PostAppMessage(player, msg::SeekToSlider, second);
    // The predicate is never true, so this call is a fixed pause for the full limit, giving the
    // seek time to take effect.
    WaitUntil([] { return false; }, 1500);
    return player;
}

} // namespace

std::vector<State> PlayerStates() {
    return {
        {QStringLiteral("player-empty"), 400, [](Scene& scene, const QString&) { OpenPlayer(scene); }},
        {QStringLiteral("player-menu"), 2500,
         [](Scene& scene, const QString& discs) { PlayerAtTheMenu(scene, discs); }},
        {QStringLiteral("player-title"), 1500,
         [](Scene& scene, const QString& discs) { PlayerInTitle(scene, discs, 31); }},
        {QStringLiteral("player-popup-menu"), 800,
         [](Scene& scene, const QString& discs) {
             CDialogDVDPlayer* player = PlayerInTitle(scene, discs, 12);
             player->ShowDiscMenu();
         }},
        {QStringLiteral("player-crop"), 1200,
         [](Scene& scene, const QString& discs) {
             CDialogDVDPlayer* player = PlayerInTitle(scene, discs, 20);
             player->OpenCropDialog();
             CDialogInputSizeSetting* dialog = player->CropDialog();
             if (!dialog)
                 return;
             // Each of the four crop buttons is clicked six times, so every edge moves inward by
             // the same number of steps.
             for (const char* line : {"Down top crop line", "Up bottom crop line", "Right left crop line",
                                      "Left right crop line"}) {
                 for (int i = 0; i < 6; ++i)
                     dialog->findChild<QAbstractButton*>(QString::fromLatin1(line))->click();
             }
             // Beside the screen, so the frame on the picture stays in view.
             dialog->adjustSize();
             // The dialog's left half overlaps the player's right edge, and it sits 120 below the
             // player's top.
             dialog->move(player->frameGeometry().right() - dialog->width() / 2, player->y() + 120);
         }},
        {QStringLiteral("player-recording"), 2500,
         [](Scene& scene, const QString& discs) {
             CDialogDVDPlayer* player = PlayerInTitle(scene, discs, 8);
             // The output settings asked for before a recording have a state of their own.
             g_settings.displayOutputSetting = 0;
             player->StartRecording();
             // The closer stops the player when the scene closes, ending the recording.
             scene.closers.push_back([player] { player->StopPlayer(); });
         }},
    };
}

} // namespace kvc::screenshots
