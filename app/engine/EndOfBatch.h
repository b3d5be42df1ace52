#pragma once
// The services around conversion runs: the free-space question before a run or batch, the size
// estimate of the player screen's run, the blocker that keeps the screen saver and idle sleep
// off while converting, and FinishBatch, which ends a run or batch. Everything that reaches the
// desktop (D-Bus inhibitors, power-off, the file browser) goes through DesktopSession, which
// tests and the command line replace.
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "ProfileCatalogue.h"

namespace kvc::engine {

// Bytes a user may still write where path would be, from the nearest existing folder of path
// (statvfs); nothing when even that cannot be queried.
std::optional<uint64_t> FreeBytesAt(const QString& path);

// Replaces FreeBytesAt for CheckFreeSpace (tests); an empty function restores it.
using FreeSpaceProbe = std::function<std::optional<uint64_t>(const QString& path)>;
void SetFreeSpaceProbe(FreeSpaceProbe probe);

// 0 = go on, -1 = refused. Asks through kvc::ShowNotice when the estimate (MB) exceeds the
// free space; a path whose free space cannot be queried passes.
int CheckFreeSpace(int estimateMb, const QString& outputPath);

// Megabytes of output for titleSeconds of the profile: (video + audio kbit/s) x seconds / 1024
// / 8, 172 kbit/s for the two fixed-rate profiles, doubled for the formats that keep a
// temporary file beside the final one.
double EstimateOutputSizeFor(const AVOutputProfile& profile, int titleSeconds);

// The player screen's estimate: the job's profile and the live player's title length (0
// without a player or while a fast forward runs). Without a profile it tells the user and
// returns 0.
double EstimateOutputSize(const std::optional<AVOutputProfile>& profile);

class DesktopSession {
public:
    virtual ~DesktopSession() = default;
    // Keeps the screen saver, screen blanking and idle sleep off until ReleaseIdle; false when
    // no inhibitor could be taken.
    virtual bool InhibitIdle(const QString& reason) = 0;
    virtual void ReleaseIdle() = 0;
    // Asks the system to power off; false when the request was refused or could not be sent.
    virtual bool PowerOff() = 0;
    // Shows the folder in the user's file browser; false when that failed.
    virtual bool OpenFolder(const QString& folder) = 0;
    // Tells the user through the desktop's notifications, which reach a user who works in
    // another window; false when the desktop has no notification service.
    virtual bool Notify(const QString& summary, const QString& body) = 0;
};

// The session in use: the real desktop (D-Bus, QDesktopServices) unless replaced. Setting
// nullptr restores the real one. Not owned.
void SetDesktopSession(DesktopSession* session);
DesktopSession& TheDesktopSession();

// The desktop over D-Bus: org.freedesktop.ScreenSaver Inhibit on the session bus, a logind
// "idle:sleep" block inhibitor and logind PowerOff on the system bus, notifications through
// org.freedesktop.Notifications.
std::unique_ptr<DesktopSession> MakeSystemDesktopSession();

// Keeps the screen saver and power saving off while it lives.
class CDisableScreenSave {
public:
    CDisableScreenSave();
    ~CDisableScreenSave();
    CDisableScreenSave(const CDisableScreenSave&) = delete;
    CDisableScreenSave& operator=(const CDisableScreenSave&) = delete;
    bool Active() const { return active_; }

private:
    bool active_ = false;
};

// Creates the process-wide blocker when the "Disalbe Screen Saver" setting asks for it and none
// exists yet (GUI thread).
void StartScreenSaverBlock();
bool ScreenSaverBlocked();

struct FinishBatchSteps {
    // Title list only: clear g_bBatchRip and close the player (msg::ClosePlayer).
    std::function<void()> titleListEnding;
    // Brings the screen to the foreground before the closing notice.
    std::function<void()> bringToFront;
    // Whether the user asked for a power-off at the end (shutdownComputer).
    bool shutdownComputer = false;
    // The folder the closing step opens.
    QString outputFolder;
    // How many titles the batch ran and the DVD numbers of those that failed, in order.
    int titlesRun = 0;
    std::vector<int> failedTitles;
};

// The closing words of a batch: "Mission Stopped!" after the user's stop, "Mission
// accomplished!" when every title completed, otherwise how many and which titles failed.
QString BatchEndingText(bool userStopped, int titlesRun, const std::vector<int>& failedTitles);

// The msg::BatchOver handler of both screens.
void FinishBatch(const FinishBatchSteps& steps);

} // namespace kvc::engine
