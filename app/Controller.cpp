/*
 * Runs the application around one visible screen: Start brings up the logger, settings and
 * services, then OpenScreen creates the screen the settings name and polls its named ready event
 * against the calendar clock. Screens post requests that arrive as AppMessageEvents in event(),
 * which switches screens, opens the download page or ends the application. Every outside action
 * goes through ControllerServices, and empty members are skipped.
 */
#include "Controller.h"

#include "AppMessages.h"
#include "AppSettings.h"
#include "LogChannel.h"
#include "MessageBus.h"
#include "NamedEvent.h"
#include "Notice.h"
#include "ThreadMessages.h"
#include "Wait.h"

#include <ctime>

namespace kvc {

ControllerServices BasicControllerServices() {
    ControllerServices services;
    services.calendarSeconds = [] { return static_cast<int64_t>(std::time(nullptr)); };
    return services;
}

CKVLarchwayAppDlg::CKVLarchwayAppDlg(ControllerServices services, QObject* parent)
    : QObject(parent), m_services(std::move(services)) {
    // Filled in so OpenScreen can call calendarSeconds without checking it.
    if (!m_services.calendarSeconds)
        m_services.calendarSeconds = BasicControllerServices().calendarSeconds;
    m_threadId = RegisterMessageThread(this);
    m_playerReady = CreateNamedEvent(ReadyEventName(ScreenKind::Player));
    m_listReady = CreateNamedEvent(ReadyEventName(ScreenKind::TitleList));
}

CKVLarchwayAppDlg::~CKVLarchwayAppDlg() {
    // The check calls back through this object and writes settings that are saved below.
    if (m_services.stopUpdateCheck)
        m_services.stopUpdateCheck();
    // Unregistered before the screen goes so no more requests reach this object; SaveSettings
    // comes after, and it still reads the profile hook.
    UnregisterMessageThread(m_threadId);
    m_screen.reset();
    SaveSettings();
    if (LoggerRunning())
        StopLogger(QStringLiteral("Abort Normal"));
}

AppScreen* CKVLarchwayAppDlg::CurrentScreen() const {
    return m_screen.get();
}

bool CKVLarchwayAppDlg::Start(const QString& sourcePath) {
    // The logger starts before LoadSettings so its log line is caught, and settings load before
    // OpenScreen because startScreen picks the screen.
    StartLogger();
    LoadSettings();
    if (m_services.checkRuntimes)
        m_services.checkRuntimes();
    if (m_services.createNotifier)
        m_services.createNotifier(this);
    if (!OpenScreen()) {
        // Logged first: ending the application stops the logger.
        WriteLog(LogError, "Setup Dialog Failed!\n");
        SendAppMessage(this, msg::EndApplication, msg::EndApplication);
        return false;
    }
    if (!sourcePath.isEmpty())
        m_screen->OpenSource(sourcePath);
    if (m_services.startUpdateCheck) {
        // The callback captures this; the destructor's stopUpdateCheck keeps it from running after
        // the controller is gone.
        m_services.startUpdateCheck(this, [this](const QString& notice) {
            if (m_services.showNotifier)
                m_services.showNotifier(notice);
        });
    }
    return true;
}

bool CKVLarchwayAppDlg::OpenScreen() {
    // Both events are cleared so a signal left by an earlier screen cannot count as the new one's
    // ready.
    m_playerReady->Reset();
    m_listReady->Reset();
    const ScreenKind kind = ScreenForSetting(g_settings.startScreen);
    NamedEvent& ready = kind == ScreenKind::TitleList ? *m_listReady : *m_playerReady;

    const int64_t start = m_services.calendarSeconds();
    std::unique_ptr<AppScreen> screen = m_services.makeScreen ? m_services.makeScreen(kind) : nullptr;
    // Whole calendar seconds, as a wall clock shows them: 3.5 s may count as 3 or as 4.
    bool inTime = false;
    while (screen) {
        if (ready.TryWait()) {
            inTime = true;
            break;
        }
        // Gives up once the difference exceeds kDialogInitMaxSeconds, i.e. reaches 4: a start read
        // as 10 stops at the first reading of 14, between 3 and 4 real seconds later plus at most
        // one wait step. A null screen skips the loop and fails at once.
        if (m_services.calendarSeconds() - start > kDialogInitMaxSeconds)
            break;
        WaitStep(m_services.readyWaitStepMs);
    }
    // On failure the new screen is destroyed on return and m_screen is not assigned.
    if (!inTime) {
        ShowNotice(QStringLiteral("Out of DIALOG_INIT_MAX_TIME"));
        return false;
    }
    m_screen = std::move(screen);
    PostAppMessage(m_screen->MessageTarget(), msg::ServerThreadId, m_threadId);
    return true;
}

void CKVLarchwayAppDlg::Activate(const QString& sourcePath) {
    if (!m_screen)
        return;
    m_screen->BringToFront();
    if (!sourcePath.isEmpty())
        m_screen->OpenSource(sourcePath);
}

bool CKVLarchwayAppDlg::event(QEvent* event) {
    if (event->type() != AppMessageEvent::eventType())
        return QObject::event(event);
    const auto& message = static_cast<const AppMessageEvent&>(*event);
    switch (message.message) {
    case msg::EndApplication:
        EndApplication();
        return true;
    case msg::SwitchScreen:
        SwitchScreen();
        return true;
    case msg::OpenDownloadPage:
        if (m_services.openAddress && m_services.downloadPage) {
            const QString page = m_services.downloadPage();
            if (!page.isEmpty())
                m_services.openAddress(page);
        }
        return true;
    default:
        return QObject::event(event);
    }
}

void CKVLarchwayAppDlg::SwitchScreen() {
    // Any value other than 1, such as 0 or 2, becomes 1; 1 becomes 0.
    g_settings.startScreen = g_settings.startScreen == 1 ? 0 : 1;
    // The screen that asked has hidden itself; the new one replaces it. When the new one does
    // not come up, the old one comes back rather than leave the user without a window.
    std::unique_ptr<AppScreen> previous = std::move(m_screen);
    // With no previous screen, a failed switch leaves no screen kept.
    if (OpenScreen() || !previous)
        return;
    g_settings.startScreen = g_settings.startScreen == 1 ? 0 : 1;
    m_screen = std::move(previous);
    PostAppMessage(m_screen->MessageTarget(), msg::ServerThreadId, m_threadId);
    m_screen->BringToFront();
}

void CKVLarchwayAppDlg::EndApplication() {
    // Later EndApplication messages do nothing, so ended is emitted only once.
    if (m_ended)
        return;
    m_ended = true;
    if (LoggerRunning())
        StopLogger(QStringLiteral("Abort Normal"));
    if (m_services.releaseCaptureBuffers)
        m_services.releaseCaptureBuffers();
    emit ended();
}

} // namespace kvc
