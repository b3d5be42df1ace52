#pragma once
// The notices of an application with widgets: each is a modal QMessageBox on the GUI thread
// (a caller on another thread waits for the answer as with a modal box).
namespace kvc {

// Installs the message boxes as the notice handler; needs a QApplication.
void InstallMessageBoxNotices();

} // namespace kvc
