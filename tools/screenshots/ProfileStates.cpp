/*
 * Defines screenshot states for profiles and settings: the output profile picker with its menu
 * open, and the customize, general and output settings dialogs. OpenOnProfile selects a profile in
 * the global catalogue before building the dialog, then centres it with ShowCentred. The picker
 * state builds its own host window and registers a closer for the menu it opens.
 */
#include "ScreenshotStates.h"

#include "AppLook.h"
#include "CustomizeSettingsDlg.h"
#include "DialogGeneralSetting.h"
#include "DialogOutputSetting.h"
#include "DialogProfileMenu.h"
#include "OXComboBoxKV.h"
#include "ProfileCatalogue.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

namespace kvc::screenshots {
namespace {

// Shows a dialog in the middle of the screen at the size its layout asks for.
void ShowCentred(QWidget* window) {
    // The size comes from the layout before centring, because the centre calculation uses the
    // widget's final rect.
    window->adjustSize();
    window->move(QGuiApplication::primaryScreen()->availableGeometry().center() - window->rect().center());
    window->show();
}

// A dialog on the profile with that ID, alone on the screen.
template <typename Dialog, typename... Args> void OpenOnProfile(Scene& scene, int profileId, Args... args) {
    g_profileCatalogue.SelectProfileByID(profileId);
    ShowCentred(scene.Open<Dialog>(args...));
}

} // namespace

std::vector<State> ProfileStates() {
    return {
        {QStringLiteral("profile-picker"), 500,
         [](Scene& scene, const QString&) {
             g_profileCatalogue.SelectProfileByID(1); // MP4 - H.264 Video, in "Common Video"
             auto* host = scene.Open<QWidget>();
             SetWindowSkin(*host, WindowSkin::GenDialog);
             host->setWindowTitle(QStringLiteral("KV Cindermark"));
             auto* layout = new QVBoxLayout(host);
             layout->setContentsMargins(16, 16, 16, 16);
             layout->addWidget(new QLabel(QStringLiteral("Output Profile:")));
             // The field's parent is the host, so it is laid out inside that window.
             auto* field = new COXComboBoxKV(host);
             layout->addWidget(field);
             host->resize(560, 90);
             const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
             // Half of the 560 width is 280, so the host is centred horizontally and sits 60 below
             // the screen's centre.
             host->move(screen.center().x() - 280, screen.center().y() + 60);
             host->show();
             // The menu is opened after show(), once the field has its place on the screen.
             field->ToggleMenu();
             // The menu is only hidden when the field still has one, so a menu that was never
             // built is left alone.
             scene.closers.push_back([field] {
                 if (field->Menu() != nullptr)
                     field->Menu()->hide();
             });
         }},
        {QStringLiteral("customize-video"), 400,
         [](Scene& scene, const QString&) { OpenOnProfile<CCustomizeSettingsDlg>(scene, 1); }},
        {QStringLiteral("customize-profile-10"), 400,
         [](Scene& scene, const QString&) { OpenOnProfile<CCustomizeSettingsDlg>(scene, kTvOutProfileId); }},
        {QStringLiteral("customize-profile-302"), 400,
         [](Scene& scene, const QString&) {
             // The named constants pick the profiles; the state names carry their numeric IDs.
             OpenOnProfile<CCustomizeSettingsDlg>(scene, kTaggedAudioProfileId);
         }},
        {QStringLiteral("general-settings"), 400,
         [](Scene& scene, const QString&) { ShowCentred(scene.Open<CDialogGeneralSetting>()); }},
        {QStringLiteral("output-settings-mode-1"), 400,
         [](Scene& scene, const QString&) { OpenOnProfile<CDialogOutputSetting>(scene, 1, 1); }},
    };
}

} // namespace kvc::screenshots
