#include "MessageBoxNotice.h"

#include "Notice.h"

#include <QApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QThread>

namespace kvc {

namespace {

int ShowMessageBox(const QString& text, const QString& title, int buttons, int icon) {
    QMessageBox box;
    box.setWindowTitle(title);
    box.setText(text);
    switch (icon) {
    case NoticeInformation:
        box.setIcon(QMessageBox::Information);
        break;
    case NoticeWarning:
        box.setIcon(QMessageBox::Warning);
        break;
    case NoticeCritical:
        box.setIcon(QMessageBox::Critical);
        break;
    case NoticeQuestion:
        box.setIcon(QMessageBox::Question);
        break;
    default:
        break;
    }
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
    if (QThread::currentThread() == app->thread())
        return ShowMessageBox(text, title, buttons, icon);
    // Widgets live on the GUI thread only.
    int answer = SafeAnswer(buttons);
    QMetaObject::invokeMethod(
        app, [&] { answer = ShowMessageBox(text, title, buttons, icon); }, Qt::BlockingQueuedConnection);
    return answer;
}

} // namespace

void InstallMessageBoxNotices() {
    SetNoticeHandler(AskOnGuiThread);
}

} // namespace kvc
