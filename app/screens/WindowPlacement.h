#pragma once
// Where the application's small windows go relative to the screen that opened them.
class QWidget;

namespace kvc {

// Moves the top-level window so that its frame is centred over the owner's window.
void CentreOver(QWidget* window, const QWidget* owner);

} // namespace kvc
