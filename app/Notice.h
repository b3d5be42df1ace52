#pragma once
// Modal notices and questions to the user. By default a QMessageBox when a QApplication exists
// (shown on the GUI thread, the caller waits), otherwise the text is logged and a safe answer is
// returned. Tests and the command line replace the handler.
#include <QString>
#include <functional>

namespace kvc {

enum NoticeButtons { NoticeOk = 0, NoticeOkCancel = 1, NoticeYesNo = 4, NoticeYesNoCancel = 3 };
enum NoticeIcon { NoticeNone = 0, NoticeInformation, NoticeWarning, NoticeCritical, NoticeQuestion };
enum NoticeAnswer { AnswerOk = 1, AnswerCancel = 2, AnswerYes = 6, AnswerNo = 7 };

// Shows text with title (the application name when empty) and returns the answer. Without a user
// interface: Ok for NoticeOk, otherwise Cancel or No, so nothing is done on the user's behalf.
int ShowNotice(const QString& text, const QString& title = {}, int buttons = NoticeOk, int icon = NoticeNone);

using NoticeHandler = std::function<int(const QString& text, const QString& title, int buttons, int icon)>;
// Replaces how notices are shown; an empty handler restores the default.
void SetNoticeHandler(NoticeHandler handler);

} // namespace kvc
