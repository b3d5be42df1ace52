#pragma once
// The small windows a screen opens over itself (progress window, loading notice): the screen is
// their parent and stays disabled while they are shown, the window itself stays usable.
class QWidget;

namespace kvc {

// Disables the window's parent screen, then shows the window centred over the screen.
void ShowOverLockedOwner(QWidget* window);
// Enables the parent screen again, hides the window and deletes it once its events are done.
void CloseAndUnlockOwner(QWidget* window);

} // namespace kvc
