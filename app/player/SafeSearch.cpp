#include "SafeSearch.h"

#include "AppMessages.h"
#include "DvdMpcCore.h"
#include "LogChannel.h"
#include "MessageBus.h"
#include "NamedEvent.h"
#include "PlayerLink.h"
#include "SharedFlags.h"
#include "Wait.h"

#include <QCoreApplication>

using namespace kvc::playback;

namespace {

constexpr int kEventWaitBoundMs = 20;

// Lets the core handle graph events and the screen repaint.
void ProcessMessages() {
    if (QCoreApplication::instance()) {
        QCoreApplication::processEvents();
    }
}

bool Reached(int target) {
    CDvdMpcCore* core = g_pDvdCore;
    return core && core->m_ulCurTitle == static_cast<uint32_t>(target) && core->m_ulCurDomain == kDomainTitle;
}

bool InMenu() {
    CDvdMpcCore* core = g_pDvdCore;
    if (!core) {
        return false;
    }
    const uint32_t domain = core->m_ulCurDomain;
    // A title jump the navigator accepted has left the menu even before its event arrives; its
    // buttons must not be pressed then.
    return (domain == kDomainVideoManagerMenu || domain == kDomainVideoTitleSetMenu) && !core->JumpInFlight();
}

QByteArray TimeOfDay(std::time_t t) {
    std::tm local{};
    localtime_r(&t, &local);
    char text[16] = {};
    std::strftime(text, sizeof text, "%H:%M:%S", &local);
    return QByteArray(text);
}

// Reads the selected menu button and activates it; true when the activation answered plain
// success. prefix distinguishes the press inside the wait loop from the one after it.
bool PressSelectedButton(const char* prefix) {
    CDvdMpcCore* core = g_pDvdCore;
    if (!core || !core->m_pDvdInfo || !core->m_pDvdControl) {
        return false;
    }
    // The core's domain comes from events and may lag an accepted jump; a button of a menu the
    // navigator has already left must not be pressed, so ask the navigator itself as well.
    Domain navigatorDomain = kDomainStop;
    if (Succeeded(core->m_pDvdInfo->GetCurrentDomain(navigatorDomain)) &&
        navigatorDomain != kDomainVideoManagerMenu && navigatorDomain != kDomainVideoTitleSetMenu) {
        return false;
    }
    uint32_t available = 0, selected = 0;
    const Result read = core->m_pDvdInfo->GetCurrentButton(available, selected);
    WriteLog(kvc::LogInfo, "SDTC NO.3 way%s: get selected button resault:%d, %d, %d\n", prefix, read,
             static_cast<int>(available), static_cast<int>(selected));
    if (!Succeeded(read) || available == 0) {
        return false;
    }
    if (core->m_pDvdControl->ActivateButton() != kOk) {
        return false;
    }
    WriteLog(kvc::LogInfo, "SDTC NO.3 way%s: active selected button resault:%d\n", prefix, 0);
    return true;
}

bool RunTries(const SafeSearchOptions& options, const std::function<std::time_t()>& now) {
    const int target = options.target;
    const auto press = [&options](const char* prefix) {
        const bool pressed = PressSelectedButton(prefix);
        if (pressed && options.pressedMenuButton)
            *options.pressedMenuButton = true;
        return pressed;
    };
    for (int attempt = 0; attempt < kvc::player::kSearchTries; ++attempt) {
        WriteLog(kvc::LogInfo, "SDTC: times:%d\n", attempt);
        if (!g_pDvdCore || g_pDvdCore->m_state == MLS_CLOSED) {
            WriteLog(kvc::LogInfo,
                     "SDTC: player state is not MLS_LOADED, so stop safe seek and Close media\n");
            return false;
        }
        ProcessMessages();
        if (Reached(target)) {
            WriteLog(kvc::LogInfo, "SDTC: reach target title charpter, output search loop.\n");
            return true;
        }
        WriteLog(kvc::LogInfo, "SDTC: don't reach target title, continue search loop.\n");
        ProcessMessages();
        WriteLog(kvc::LogInfo, "SDTC, begin using NO.1 way\n");
        bool played = g_pDvdCore && g_pDvdCore->PlayTitle(static_cast<uint32_t>(target));
        WriteLog(kvc::LogInfo, "SDTC, NO.1 way: playtitle resault:%d\n", played ? 1 : 0);
        played = g_pDvdCore && g_pDvdCore->PlayTitle(static_cast<uint32_t>(target));
        WriteLog(kvc::LogInfo, "SDTC, NO.1 way title: PlayChapterInTitle resault:%d\n", played ? 1 : 0);
        ProcessMessages();
        WriteLog(kvc::LogInfo, "SDTC, begin using NO.3 way\n");
        ProcessMessages();

        if (options.searchEvent) {
            options.searchEvent->Reset();
        }
        const std::time_t start = now();
        WriteLog(kvc::LogInfo, "SDTC NO.3 way: waitfactor:%d currenttime:%s\n", 2,
                 TimeOfDay(start).constData());
        bool pressTried = false;
        bool success = false;
        for (;;) {
            ProcessMessages();
            if (Reached(target)) {
                WriteLog(kvc::LogInfo,
                         "SDTC NO.3 way: reach target title, while loop seeking output search loop.\n");
                success = true;
                break;
            }
            if (InMenu() && !pressTried) {
                pressTried = true;
                if (press("")) {
                    break;
                }
            }
            if (now() - start > kvc::player::kSearchWaitSeconds) {
                WriteLog(kvc::LogInfo, "SDTC NO.3 way: time out(%d), break the waiting loop\n",
                         kvc::player::kSearchWaitSeconds);
                break;
            }
            // A title or domain change seen since the last look ends the wait; it is looked at
            // after the state above, so a change handled while waiting is acted on first.
            if (options.searchEvent && options.searchEvent->TryWait())
                break;
            // Wakes on the next message (the core's graph events, which move the search on,
            // arrive as posted messages); the bound lets the calendar time-out and a search
            // event set by a direct call be seen.
            kvc::WaitForWake(kvc::WakeCount(), kEventWaitBoundMs);
        }
        ProcessMessages();
        if (success) {
            return true;
        }
        if (InMenu() && !pressTried) {
            pressTried = true;
            press(" out_wait_loop");
        }
        CDvdMpcCore* core = g_pDvdCore;
        WriteLog(kvc::LogInfo, "SDTC, NO.3 way: Now check current place. currenttime:%s, wait time:%d\n",
                 TimeOfDay(now()).constData(), kvc::player::kSearchWaitSeconds);
        WriteLog(kvc::LogInfo, "SDTC NO.3 way: target:%d; get current %d, title:%d\n", target,
                 core ? static_cast<int>(core->m_ulCurDomain.load()) : 0,
                 core ? static_cast<int>(core->m_ulCurTitle.load()) : 0);
        if (Reached(target)) {
            WriteLog(kvc::LogInfo, "SDTC NO.3 way: reach target title, output search loop.\n");
            return true;
        }
    }
    return false;
}

} // namespace

bool SafeSearch(const SafeSearchOptions& options) {
    const std::function<std::time_t()> now =
        options.calendarNow ? options.calendarNow
                            : std::function<std::time_t()>([] { return std::time(nullptr); });
    g_bFastForwarding = 1;
    if (options.pressedMenuButton)
        *options.pressedMenuButton = false;
    kvc::SendAppMessage(options.screen, kvc::msg::ShowLoading);

    bool success = false;
    if (g_pDvdCore && g_pDvdCore->m_state != MLS_CLOSED) {
        if (options.titleListStyle) {
            WriteLog(kvc::LogInfo,
                     "\\\\\\\\\\\\\\\\\\\\SDTC: start search target:%d\\\\\\\\\\\\\\\\\\\\\\\\\\\n",
                     options.target);
        } else {
            WriteLog(kvc::LogInfo, "\\\\\\\\\\\\\\\\\\\\SDTC: start search\\\\\\\\\\\\\\\\\\\\\\\\\\\n");
        }
        success = RunTries(options, now);
    }

    WriteLog(kvc::LogInfo, "\\\\\\\\\\\\\\\\\\\\SDTC: end search\\\\\\\\\\\\\\\\\\\\\\\\\\\n");
    ProcessMessages();
    g_bFastForwarding = 0;
    if (!options.titleListStyle) {
        kvc::SendAppMessage(options.screen, kvc::msg::CloseLoading);
    }
    if (success) {
        if (options.onSuccess) {
            options.onSuccess();
        }
    } else if (options.onFailure) {
        options.onFailure();
    }
    if (options.titleListStyle) {
        kvc::SendAppMessage(options.screen, kvc::msg::CloseLoading);
    }
    return success;
}

void SignalSearchEvent(kvc::NamedEvent* searchEvent) {
    if (searchEvent && GetClockMode() == VCM_FAST) {
        searchEvent->Set();
    }
}
