/*
 * Builds the title-list screen for TitleList and the DVD player screen for any other kind, shows
 * it, and returns ownership to the caller.
 */
#include "ScreenFactory.h"

#include "DialogDVDPlayer.h"
#include "DialogSrcList.h"

namespace kvc {

std::unique_ptr<AppScreen> MakeApplicationScreen(ScreenKind kind) {
    std::unique_ptr<CMainScreen> screen;
    if (kind == ScreenKind::TitleList)
        screen = std::make_unique<CDialogSrcList>();
    else
        screen = std::make_unique<CDialogDVDPlayer>();
    screen->show();
    return screen;
}

} // namespace kvc
