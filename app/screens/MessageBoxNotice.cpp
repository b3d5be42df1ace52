/*
 * Routes the application's notices to QMessageBox. InstallMessageBoxNotices registers
 * AskOnGuiThread as the notice handler. That handler shows the box directly on the GUI thread or,
 * from another thread, waits until the GUI thread has shown it. MakeMessageBox maps button and
 * icon codes to standard buttons and the application's pictures. ShowMessageBox maps the pressed
 * button back to an answer code.
 */
#include "MessageBoxNotice.h"

#include "AppIcon.h"
#include "Notice.h"

#include <QApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QThread>

namespace kvc {

std::unique_ptr<QMessageBox> MakeMessageBox(const QString& text, const QString& title, int buttons,
                                            int icon) {
    auto made = std::make_unique<QMessageBox>();
    QMessageBox& box = *made;
    box.setWindowTitle(title);
    box.setText(text);
    // Texts may carry a command or a path the user wants to copy.
    box.setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Our own status pictures, so message boxes look like the rest of the application.
    const char* picture = icon == NoticeInformation ? "information"
                          : icon == NoticeWarning   ? "warning"
                          : icon == NoticeCritical  ? "error"
                          : icon == NoticeQuestion  ? "question"
                                                    : nullptr;
    // Icon codes other than the four above leave the box without a picture.
    if (picture)
        box.setIconPixmap(AppIcon(QString::fromLatin1(picture)).pixmap(48, 48, QIcon::Normal));
    // Any code not listed, NoticeOk among them, gets a single Ok button.
    switch (buttons) {
    case NoticeYesNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        break;
    case NoticeOkCancel:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        break;
    case NoticeYesNoCancel:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        break;
    default:
        box.setStandardButtons(QMessageBox::Ok);
        break;
    }
    return made;
}

namespace {

int ShowMessageBox(const QString& text, const QString& title, int buttons, int icon) {
    const std::unique_ptr<QMessageBox> made = MakeMessageBox(text, title, buttons, icon);
    QMessageBox& box = *made;
    // exec returns the standard button pressed, or another value when the box is dismissed without
    // one.
    switch (box.exec()) {
    case QMessageBox::Yes:
        return AnswerYes;
    case QMessageBox::No:
        return AnswerNo;
    case QMessageBox::Cancel:
        return AnswerCancel;
    case QMessageBox::Ok:
        return AnswerOk;
    default:
        // Closed with Escape or the window's close button.
        return SafeAnswer(buttons);
    }
}

int AskOnGuiThread(const QString& text, const QString& title, int buttons, int icon) {
    QCoreApplication* app = QCoreApplication::instance();
    // Compared with the application's own thread, which is the GUI thread.
    if (QThread::currentThread() == app->thread())
        return ShowMessageBox(text, title, buttons, icon);
    // Widgets live on the GUI thread only.
    int answer = SafeAnswer(buttons);
    // BlockingQueuedConnection makes this thread wait until the GUI thread has run the lambda, so
    // the locals it captures by reference are still alive when it runs.
    QMetaObject::invokeMethod(
        app, [&] { answer = ShowMessageBox(text, title, buttons, icon); }, Qt::BlockingQueuedConnection);
    return answer;
}

} // namespace

void InstallMessageBoxNotices() {
    // Every notice from here on goes through AskOnGuiThread.
    SetNoticeHandler(AskOnGuiThread);
}

} // namespace kvc
