/*
 * Maps five progress and loading messages onto the static calls of CProgressDlg and CLoadingDlg.
 * Screen is passed as owner to the two calls that open a window. The caption comes from the
 * event's text and the percent from its number.
 */
#include "ProgressMessages.h"

#include "LoadingDlg.h"
#include "MessageBus.h"
#include "ProgressDlg.h"

namespace kvc {

bool HandleProgressWindowMessage(QWidget* screen, const AppMessageEvent& event) {
    switch (event.message) {
    case msg::OpenProgress:
        CProgressDlg::Open(screen, event.Text());
        return true;
    case msg::CloseProgress:
        CProgressDlg::Close();
        return true;
    case msg::FinishingProgress:
        CProgressDlg::SetFinishingProgress(event.Number());
        return true;
    case msg::ShowLoading:
        CLoadingDlg::Open(screen);
        return true;
    case msg::CloseLoading:
        CLoadingDlg::Close();
        return true;
    default:
        return false;
    }
}

} // namespace kvc
