#pragma once
// The small windows a screen opens over itself (progress window, loading notice): the screen is
// their parent and stays disabled while they are shown, the window itself stays usable.
#include <QPointer>
#include <QWidget>

namespace kvc {

// Disables the window's parent screen, then shows the window centred over the screen.
void ShowOverLockedOwner(QWidget* window);
// Enables the parent screen again, hides the window and deletes it once its events are done.
void CloseAndUnlockOwner(QWidget* window);

// The one window of its kind a process shows over a screen (GUI thread). Destroying the window or
// its screen empties the slot.
template <class Window> class OwnedWindowSlot {
public:
    // Closes the window shown before, then shows this one; returns it.
    Window* Show(Window* window) {
        Close();
        m_current = window;
        ShowOverLockedOwner(window);
        return window;
    }
    void Close() {
        if (Window* window = m_current.data()) {
            m_current.clear();
            CloseAndUnlockOwner(window);
        }
    }
    Window* Current() const { return m_current.data(); }

private:
    QPointer<Window> m_current;
};

} // namespace kvc
