#pragma once
// The notices of an application with widgets: each is a modal QMessageBox on the GUI thread
// (a caller on another thread waits for the answer as with a modal box).
#include <QString>

#include <memory>

class QMessageBox;

namespace kvc {

// The message box of a notice, built but not shown: title, text, our status picture and the
// buttons (NoticeButtons, NoticeIcon of Notice.h).
std::unique_ptr<QMessageBox> MakeMessageBox(const QString& text, const QString& title, int buttons, int icon);

// Installs the message boxes as the notice handler; needs a QApplication.
void InstallMessageBoxNotices();

} // namespace kvc
