#pragma once
// The hidden controller: it owns the process-wide services (log channel, settings, taskbar
// pop-up, update check), opens the screen the settings name, switches screens when a screen asks
// and ends the application when a screen is closed. It lives on the GUI thread and is never shown.
#include "AppScreen.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

namespace kvc {

class NamedEvent;

// What the controller uses from the rest of the application; every part can be replaced in tests.
struct ControllerServices {
    ScreenFactory makeScreen;
    // Checks the media runtimes and shows a notice for each that is missing.
    std::function<void()> checkRuntimes;
    // Creates the taskbar pop-up (owned by whoever provides it) and shows a text in it.
    std::function<void(QObject* controller)> createNotifier;
    std::function<void(const QString& text)> showNotifier;
    // Starts the background update check, which calls back with the notice on this thread, and
    // ends a check still running when the controller goes.
    std::function<void(QObject* controller, std::function<void(const QString&)> showNotice)> startUpdateCheck;
    std::function<void()> stopUpdateCheck;
    // Opens an address in the web browser.
    std::function<void(const QString& address)> openAddress;
    // The address the taskbar pop-up leads to.
    std::function<QString()> downloadPage;
    // Frees the conversion engine's capture buffers at the end.
    std::function<void()> releaseCaptureBuffers;
    // The calendar clock in whole seconds, for the screens' ready time.
    std::function<int64_t()> calendarSeconds;
    // The step of the wait for a screen's ready event.
    int readyWaitStepMs = 50;
};

// Services that do nothing but read the real calendar clock; callers fill in what they have.
ControllerServices BasicControllerServices();

class CKVLarchwayAppDlg : public QObject {
    Q_OBJECT
public:
    explicit CKVLarchwayAppDlg(ControllerServices services, QObject* parent = nullptr);
    // Saves the settings, ends a logger still running and destroys the pop-up.
    ~CKVLarchwayAppDlg() override;

    // The start-up: logger, ready events, settings, runtime checks, taskbar pop-up, the screen the
    // settings name (opening sourcePath in it when given) and the update check. False when no
    // screen came up; the application has then ended.
    bool Start(const QString& sourcePath = {});

    // Opens the screen startScreen names and waits for its ready event; false (after the message
    // "Out of DIALOG_INIT_MAX_TIME") when it did not report ready within the allowed time.
    bool OpenScreen();

    // A later start of the program asked for this instance: bring the screen to the front and
    // open the path it named, if any.
    void Activate(const QString& sourcePath);

    // The number screens post their requests to (kvc::ThreadMessages).
    int ThreadId() const { return m_threadId; }
    // The visible screen, or null.
    AppScreen* CurrentScreen() const;

signals:
    // The application is to end: the event loop should stop.
    void ended();

protected:
    bool event(QEvent* event) override;

private:
    void EndApplication();
    void SwitchScreen();

    ControllerServices m_services;
    int m_threadId = 0;
    // Created before any screen can signal them, held for the whole run.
    std::shared_ptr<NamedEvent> m_playerReady;
    std::shared_ptr<NamedEvent> m_listReady;
    // Only the visible screen is kept: a screen left by a switch is closed, nothing reuses it.
    std::unique_ptr<AppScreen> m_screen;
    bool m_ended = false;
};

// A screen has more than this many whole calendar seconds to report that it is ready.
constexpr int64_t kDialogInitMaxSeconds = 3;

} // namespace kvc
