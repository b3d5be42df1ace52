#pragma once
// The application's own look: the Fusion style under our palette for the desktop's light or dark
// scheme, our style sheet (":/style/kvcindermark.qss") over both, and the application icon on
// every window. Windows are marked with one of the two skins so the sheet can tell the main
// screens from the dialogs.
class QApplication;
class QWidget;

namespace kvc {

enum class ColorScheme { Light, Dark };

// The scheme the desktop asks for: QStyleHints::colorScheme() where Qt has it (6.5 and later) and
// it is known, otherwise the lightness of the window colour of the palette the desktop gave the
// application before our look replaced it.
ColorScheme DesktopColorScheme();

// Applies the look for the desktop's scheme and, where Qt reports it, follows the desktop when
// its scheme changes while the application runs.
void ApplyApplicationLook(QApplication& app);
// Applies the look for the given scheme (tests, screenshots).
void ApplyApplicationLook(QApplication& app, ColorScheme scheme);

// The scheme last applied; Light before any look is applied.
ColorScheme AppliedColorScheme();

// "MainDialog": a main screen, drawn on the content background. "GenDialog": a dialog, drawn on
// the window background.
enum class WindowSkin { MainDialog, GenDialog };

// Marks a window with a skin (the dynamic property "kvcSkin" the sheet selects on); call before
// the window is first shown, or the sheet is applied again to it.
void SetWindowSkin(QWidget& window, WindowSkin skin);

} // namespace kvc
