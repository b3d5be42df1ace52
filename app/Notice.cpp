/*
 * Routes every notice either to an installed handler or to a default that logs the title and text
 * and returns a safe answer. The handler is kept in a shared pointer behind one mutex, so it can
 * be swapped from any thread.
 */
#include "Notice.h"
#include "LogChannel.h"
#include "TextConvert.h"
#include <memory>
#include <mutex>

namespace kvc {

namespace {

std::mutex g_mutex;
std::shared_ptr<NoticeHandler> g_handler; // guarded by g_mutex

int DefaultNotice(const QString& text, const QString& title, int buttons) {
    WriteLog(0, "%s: %s\n", ToUtf8(title).c_str(), ToUtf8(text).c_str());
    return SafeAnswer(buttons);
}

} // namespace

// NoticeYesNo (4) gives AnswerNo (7), NoticeOkCancel (1) and NoticeYesNoCancel (3) give
// AnswerCancel (2), and anything else, including unknown values, gives AnswerOk (1).
int SafeAnswer(int buttons) {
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

int ShowNotice(const QString& text, const QString& title, int buttons, int icon) {
    const QString shownTitle = title.isEmpty() ? QStringLiteral("KV Cindermark") : title;
    std::shared_ptr<NoticeHandler> handler;
    {
        std::lock_guard lock(g_mutex);
        // The handler runs on a copy taken outside the lock, so it may itself call ShowNotice or
        // SetNoticeHandler without deadlock, and a replacement cannot destroy it mid-call.
        handler = g_handler;
    }
    if (handler && *handler)
        return (*handler)(text, shownTitle, buttons, icon);
    return DefaultNotice(text, shownTitle, buttons);
}

void SetNoticeHandler(NoticeHandler handler) {
    std::lock_guard lock(g_mutex);
    // An empty function is stored as null so ShowNotice falls back to the default.
    g_handler = handler ? std::make_shared<NoticeHandler>(std::move(handler)) : nullptr;
}

} // namespace kvc
