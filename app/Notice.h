#pragma once
// Modal notices and questions to the user. By default the text is logged and a safe answer is
// returned; whoever has a user interface installs a handler that asks the user (the screens'
// message boxes, the command line's terminal). Tests replace the handler too.
#include <QString>
#include <functional>

namespace kvc {

enum NoticeButtons { NoticeOk = 0, NoticeOkCancel = 1, NoticeYesNo = 4, NoticeYesNoCancel = 3 };
enum NoticeIcon { NoticeNone = 0, NoticeInformation, NoticeWarning, NoticeCritical, NoticeQuestion };
enum NoticeAnswer { AnswerOk = 1, AnswerCancel = 2, AnswerYes = 6, AnswerNo = 7 };

// Shows text with title (the application name when empty) and returns the answer. Without a user
// interface: Ok for NoticeOk, otherwise Cancel or No, so nothing is done on the user's behalf.
int ShowNotice(const QString& text, const QString& title = {}, int buttons = NoticeOk, int icon = NoticeNone);

// The answer given without a user: Ok for NoticeOk, otherwise Cancel or No.
int SafeAnswer(int buttons);

using NoticeHandler = std::function<int(const QString& text, const QString& title, int buttons, int icon)>;
// Replaces how notices are shown; an empty handler restores the default.
void SetNoticeHandler(NoticeHandler handler);

} // namespace kvc
