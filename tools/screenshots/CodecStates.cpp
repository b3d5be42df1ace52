/*
 * Defines screenshot states for today's codecs: a sheet of profile icons and dialogs opened on
 * particular profiles. OnCodecProfile builds each dialog state from a dialog type, a profile ID
 * and the dialog's constructor arguments. The arguments are captured by value and used only when
 * the scene runs the state. The states are returned as a list for the shared list of states.
 */
#include "ScreenshotStates.h"

#include "CustomizeSettingsDlg.h"
#include "DialogOutputSetting.h"
#include "ProfileCatalogue.h"
#include "ProfileMenuListCtrl.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>

namespace kvc::screenshots {
namespace {

// The profiles of today's codecs: their constant-quality choice in the customization dialog and
// the output settings' preset list.
template <typename Dialog, typename... Args>
State OnCodecProfile(const char* name, int profileId, Args... args) {
    return {QString::fromUtf8(name), 400, [=](Scene& scene, const QString&) {
                // The catalogue is switched before the dialog is built, so the dialog opens on
                // this profile.
                g_profileCatalogue.SelectProfileByID(profileId);
                QWidget* dialog = scene.Open<Dialog>(args...);
                dialog->adjustSize();
                const QPoint centre = QGuiApplication::primaryScreen()->availableGeometry().center();
                // Moving by the difference of the two centres puts the dialog's centre on the
                // screen's available centre.
                dialog->move(centre - dialog->rect().center());
                dialog->show();
            }};
}

// Each profile of today's codecs with its picker icon, at the list's size and twice it.
void ShowIconSheet(Scene& scene) {
    auto* sheet = scene.Open<QWidget>();
    sheet->setWindowTitle(QStringLiteral("Profile icons"));
    auto* grid = new QGridLayout(sheet);
    int row = 0;
    for (const AVOutputProfile& p : g_profileCatalogue.Profiles()) {
        // Only profiles with an icon number of 72 or more get a row.
        if (p.ProfileIcon < 72)
            continue;
        for (int column = 0; column < 2; ++column) {
            auto* icon = new QLabel(sheet);
            // Column 0 gets a 24-pixel icon and column 1 a 48-pixel one.
            const int side = 24 * (column + 1);
            icon->setPixmap(ProfileIcon(p.ProfileIcon).pixmap(side, side));
            grid->addWidget(icon, row, column);
        }
        // The description goes into column 2, and row only advances after both icons are placed.
        grid->addWidget(new QLabel(p.desc_s, sheet), row++, 2);
    }
    sheet->adjustSize();
    sheet->show();
}

} // namespace

std::vector<State> CodecStates() {
    return {
        {QStringLiteral("profile-icons-todays-codecs"), 300,
         [](Scene& scene, const QString&) { ShowIconSheet(scene); }},
        OnCodecProfile<CCustomizeSettingsDlg>("customize-profile-11", 11),
        OnCodecProfile<CCustomizeSettingsDlg>("customize-profile-14", 14),
        OnCodecProfile<CDialogOutputSetting>("output-settings-profile-13", 13, 1),
    };
}

} // namespace kvc::screenshots
