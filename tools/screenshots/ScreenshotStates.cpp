#include "ScreenshotStates.h"

#include "AboutDlg.h"
#include "AppLook.h"
#include "DialogDVDPlayer.h"
#include "DialogSrcList.h"

#include <QApplication>
#include <QDir>
#include <QScreen>

namespace kvc::screenshots {
namespace {

// Shows a window at a size a user would give it, centred on the screen.
void ShowCentred(QWidget* window, QSize size) {
    window->resize(size);
    window->move(QGuiApplication::primaryScreen()->availableGeometry().center() - window->rect().center());
    window->show();
}

QString Disc(const QString& folder, const char* name) {
    return QDir(folder).filePath(QString::fromLatin1(name));
}

} // namespace

void PrepareLook(QApplication& app) {
    // KVC_SCREENSHOT_SCHEME=dark photographs the dark look; the desktop's otherwise.
    if (qEnvironmentVariable("KVC_SCREENSHOT_SCHEME") == QStringLiteral("dark"))
        ApplyApplicationLook(app, ColorScheme::Dark);
    else if (qEnvironmentVariable("KVC_SCREENSHOT_SCHEME") == QStringLiteral("light"))
        ApplyApplicationLook(app, ColorScheme::Light);
    else
        ApplyApplicationLook(app);
}

const std::vector<State>& States() {
    static const std::vector<State> states = {
        {QStringLiteral("player-empty"), 400,
         [](Scene& scene, const QString&) { ShowCentred(scene.Open<CDialogDVDPlayer>(), {960, 640}); }},
        {QStringLiteral("player-playing-menu"), 3000,
         [](Scene& scene, const QString& discs) {
             auto* player = scene.Open<CDialogDVDPlayer>();
             ShowCentred(player, {960, 640});
             player->OpenSource(Disc(discs, "sample"));
         }},
        {QStringLiteral("titlelist-empty"), 400,
         [](Scene& scene, const QString&) { ShowCentred(scene.Open<CDialogSrcList>(), {960, 640}); }},
        {QStringLiteral("titlelist-loaded"), 600,
         [](Scene& scene, const QString& discs) {
             auto* list = scene.Open<CDialogSrcList>();
             ShowCentred(list, {960, 640});
             list->OpenSource(Disc(discs, "sample"));
             list->WaitForLoad();
         }},
        {QStringLiteral("about"), 400,
         [](Scene& scene, const QString&) {
             auto* screen = scene.Open<CDialogSrcList>();
             ShowCentred(screen, {960, 640});
             auto* about = scene.Open<CKVAbout>(screen);
             about->show();
         }},
    };
    return states;
}

} // namespace kvc::screenshots
