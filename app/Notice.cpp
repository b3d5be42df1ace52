#include "Notice.h"
#include "LogChannel.h"
#include "TextConvert.h"
#include <QApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QThread>
#include <memory>
#include <mutex>

namespace kvc {

namespace {

std::mutex g_mutex;
std::shared_ptr<NoticeHandler> g_handler; // guarded by g_mutex

int HeadlessAnswer(int buttons) {
    switch (buttons) {
    case NoticeYesNo:
        return AnswerNo;
    case NoticeOkCancel:
    case NoticeYesNoCancel:
        return AnswerCancel;
    default:
        return AnswerOk;
    }
}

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
        return HeadlessAnswer(buttons);
    }
}

int DefaultNotice(const QString& text, const QString& title, int buttons, int icon) {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app) {
        WriteLog(0, "%s: %s\n", ToUtf8(title).c_str(), ToUtf8(text).c_str());
        return HeadlessAnswer(buttons);
    }
    if (QThread::currentThread() == app->thread())
        return ShowMessageBox(text, title, buttons, icon);
    // Widgets live on the GUI thread only; the caller waits for the answer as with a modal box.
    int answer = HeadlessAnswer(buttons);
    QMetaObject::invokeMethod(
        app, [&] { answer = ShowMessageBox(text, title, buttons, icon); }, Qt::BlockingQueuedConnection);
    return answer;
}

} // namespace

int ShowNotice(const QString& text, const QString& title, int buttons, int icon) {
    const QString shownTitle = title.isEmpty() ? QStringLiteral("KV Cindermark") : title;
    std::shared_ptr<NoticeHandler> handler;
    {
        std::lock_guard lock(g_mutex);
        handler = g_handler;
    }
    if (handler && *handler)
        return (*handler)(text, shownTitle, buttons, icon);
    return DefaultNotice(text, shownTitle, buttons, icon);
}

void SetNoticeHandler(NoticeHandler handler) {
    std::lock_guard lock(g_mutex);
    g_handler = handler ? std::make_shared<NoticeHandler>(std::move(handler)) : nullptr;
}

} // namespace kvc
