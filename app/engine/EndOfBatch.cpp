/*
 * Handles what happens around conversion runs: the free-space check and size estimate before a
 * run, keeping the screen awake during it, and the closing steps after a batch. Free space comes
 * from a replaceable probe that defaults to statvfs on the nearest existing folder. All desktop
 * effects go through TheDesktopSession: an installed session, or else a lazily built D-Bus session
 * that holds the screen saver cookie and logind descriptor. StartScreenSaverBlock creates one
 * process-wide CDisableScreenSave, and FinishBatch destroys it after the closing notice has been
 * answered.
 */
#include "EndOfBatch.h"

#include "FileNames.h"
#include "AppSettings.h"
#include "ConversionRun.h"
#include "DesktopNotification.h"
#include "EncoderLibrary.h"
#include "LogChannel.h"
#include "Notice.h"
#include "PlaybackTypes.h"
#include "PlayerLink.h"
#include "ProfileCatalogue.h"
#include "SharedFlags.h"
#include "TitleListRules.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <mutex>
#include <sys/statvfs.h>
#include <unistd.h>

namespace kvc::engine {

namespace {

// The probe is copied under this lock and called outside it.
std::mutex g_probeMutex; // guards g_probe
FreeSpaceProbe g_probe;

// Not owned. Set and read on the GUI thread only, without a lock.
DesktopSession* g_session = nullptr; // GUI thread

// Created by StartScreenSaverBlock and reset by FinishBatch. Its destructor releases the session's
// inhibitors.
std::unique_ptr<CDisableScreenSave> g_blocker; // GUI thread

// Holds at most one screen saver cookie and one logind descriptor at a time; destroying it
// releases both.
class SystemDesktopSession : public DesktopSession {
public:
    ~SystemDesktopSession() override { ReleaseIdle(); }

    bool InhibitIdle(const QString& reason) override {
        // Releasing first means a second InhibitIdle does not leave the earlier cookie or
        // descriptor behind.
        ReleaseIdle();
        bool any = false;
        // The desktop's screen saver and blanking.
        QDBusInterface saver(QStringLiteral("org.freedesktop.ScreenSaver"),
                             QStringLiteral("/org/freedesktop/ScreenSaver"),
                             QStringLiteral("org.freedesktop.ScreenSaver"), QDBusConnection::sessionBus());
        if (saver.isValid()) {
            QDBusReply<uint> cookie =
                saver.call(QStringLiteral("Inhibit"), QStringLiteral("KV Cindermark"), reason);
            if (cookie.isValid()) {
                saverCookie_ = cookie.value();
                haveCookie_ = true;
                any = true;
            }
        }
        // Idle actions and sleep of the system; the block lasts while the descriptor is open.
        QDBusInterface logind(QStringLiteral("org.freedesktop.login1"),
                              QStringLiteral("/org/freedesktop/login1"),
                              QStringLiteral("org.freedesktop.login1.Manager"), QDBusConnection::systemBus());
        if (logind.isValid()) {
            QDBusReply<QDBusUnixFileDescriptor> fd =
                logind.call(QStringLiteral("Inhibit"), QStringLiteral("idle:sleep"),
                            QStringLiteral("KV Cindermark"), reason, QStringLiteral("block"));
            if (fd.isValid() && fd.value().isValid()) {
                // QDBusUnixFileDescriptor closes its own descriptor when destroyed. The dup keeps
                // the logind block alive until ReleaseIdle closes it.
                inhibitFd_ = ::dup(fd.value().fileDescriptor());
                // Success of either inhibitor makes the call succeed; both failing returns false.
                any = any || inhibitFd_ >= 0;
            }
        }
        WriteLog(0, "Screen saver inhibit: screen saver %d, idle %d\n", haveCookie_ ? 1 : 0,
                 inhibitFd_ >= 0 ? 1 : 0);
        return any;
    }

    void ReleaseIdle() override {
        if (haveCookie_) {
            QDBusInterface saver(
                QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/org/freedesktop/ScreenSaver"),
                QStringLiteral("org.freedesktop.ScreenSaver"), QDBusConnection::sessionBus());
            if (saver.isValid())
                saver.call(QStringLiteral("UnInhibit"), saverCookie_);
            // The cookie is forgotten even when the bus is unreachable, so a later release does
            // not try again.
            haveCookie_ = false;
        }
        if (inhibitFd_ >= 0) {
            ::close(inhibitFd_);
            inhibitFd_ = -1;
        }
    }

    bool PowerOff() override {
        QDBusInterface logind(QStringLiteral("org.freedesktop.login1"),
                              QStringLiteral("/org/freedesktop/login1"),
                              QStringLiteral("org.freedesktop.login1.Manager"), QDBusConnection::systemBus());
        if (!logind.isValid())
            return false;
        // The true argument is logind's interactive flag, which lets the system ask the user for
        // authorisation.
        const QDBusMessage reply = logind.call(QStringLiteral("PowerOff"), true);
        // Any reply that is not an error counts as success, including the method's normal empty
        // reply.
        return reply.type() != QDBusMessage::ErrorMessage;
    }

    bool OpenFolder(const QString& folder) override {
        return QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
    }

    bool Notify(const QString& summary, const QString& body) override { return NotifyDesktop(summary, body); }

private:
    uint saverCookie_ = 0;
    bool haveCookie_ = false;
    int inhibitFd_ = -1;
};

// True for the formats that FinishingSteps encodes to a temporary file first: the four audio
// formats, and the two 3GP formats only with amr_nb audio.
bool IsDoubledFormat(const AVOutputProfile& p) {
    const QString& f = p.format;
    if (f == "au" || f == "amr" || f == "m4a" || f == "wav")
        return true;
    return (f == "3ggp" || f == "3ggp2") && p.audioCodec.curValue == "amr_nb";
}

} // namespace

// Walks up from the path to the first folder that exists, e.g. "/media/usb/new/out.mp4" with "new"
// missing asks about "/media/usb". The walk stops at the root, where absolutePath returns the path
// itself.
std::optional<uint64_t> FreeBytesAt(const QString& path) {
    // The output folder may not exist yet: ask the file system it will be created on.
    QString probe = AbsoluteFileName(path);
    while (!probe.isEmpty() && !IsFolder(probe)) {
        const QString parent = QFileInfo(probe).absolutePath();
        if (parent == probe)
            break;
        probe = parent;
    }
    struct statvfs st {};
    if (probe.isEmpty() || ::statvfs(EncodeFileName(probe).constData(), &st) != 0)
        return std::nullopt;
    // f_bavail counts blocks open to unprivileged users and f_frsize is their size, so the product
    // is the bytes the user may write.
    return static_cast<uint64_t>(st.f_bavail) * static_cast<uint64_t>(st.f_frsize);
}

void SetFreeSpaceProbe(FreeSpaceProbe probe) {
    std::lock_guard lock(g_probeMutex);
    g_probe = std::move(probe);
}

int CheckFreeSpace(int estimateMb, const QString& outputPath) {
    FreeSpaceProbe probe;
    {
        std::lock_guard lock(g_probeMutex);
        probe = g_probe;
    }
    const std::optional<uint64_t> bytes = probe ? probe(outputPath) : FreeBytesAt(outputPath);
    // Nothing known about the space: let the run go on rather than refuse it on a guess.
    const int64_t freeMb = bytes ? static_cast<int64_t>(*bytes >> 20) : -1;
    WriteLog(0, "check free space destinatePath:%s, estimateSize:%d, free space:%d\n",
             EncodeFileName(outputPath).constData(), estimateMb,
             static_cast<int>(std::min<int64_t>(freeMb, INT32_MAX)));
    // An unknown free space, or free MiB at least the estimate, passes without asking, e.g. 700
    // needed with 5120 free.
    if (!bytes || freeMb >= estimateMb)
        return 0;
    const int answer = ShowNotice(
        QStringLiteral("The output folder have not enough free space %1Mb, continue?").arg(estimateMb),
        QStringLiteral("question"), NoticeYesNo, NoticeQuestion);
    // Any answer other than Yes, including closing the notice, refuses the run.
    return answer == AnswerYes ? 0 : -1;
}

double EstimateOutputSizeFor(const AVOutputProfile& profile, int titleSeconds) {
    double kbps = 0.0;
    if (profile.ID == kFixedRateProfileIdA || profile.ID == kFixedRateProfileIdB) {
        kbps = 172.0;
    } else {
        // A rate with no value list adds nothing, so an audio-only profile estimates from its
        // audio rate alone.
        if (profile.videoBitrate.value_list_count != 0)
            kbps += kvc::disc::VideoRateFor(profile.videoBitrate.curValue, profile.videoCodec.curValue,
                                            profile.videoSize.curValue);
        if (profile.audioBitrate.value_list_count != 0)
            kbps += kvc::disc::ParseDecimal(profile.audioBitrate.curValue);
    }
    // E.g. 1000 + 128 kbit/s over 3600 s: 3600 × 1128 / 1024 / 8 ≈ 495.7 MB, and about 991.4 for a
    // wav profile.
    double estimate = titleSeconds * kbps / 1024.0 / 8.0;
    if (IsDoubledFormat(profile))
        estimate *= 2.0;
    return estimate;
}

double EstimateOutputSize(const std::optional<AVOutputProfile>& profile) {
    if (!profile) {
        ShowNotice(QStringLiteral("Failed of Getting current profile, Please restart software!"));
        return 0.0;
    }
    int seconds = 0;
    // No player, or a fast forward in progress, leaves 0 seconds and thus a 0 MB estimate.
    if (PlayerLink* link = CurrentPlayerLink(); link && !g_bFastForwarding) {
        seconds = static_cast<int>(kvc::playback::HmsfTimecode::Unpack(link->TitleLength()).TotalSeconds());
    }
    return EstimateOutputSizeFor(*profile, seconds);
}

void SetDesktopSession(DesktopSession* session) {
    g_session = session;
}

DesktopSession& TheDesktopSession() {
    if (g_session)
        return *g_session;
    // Built on first use without an override. The static owns it, and its destructor releases any
    // inhibitors at exit.
    static const std::unique_ptr<DesktopSession> system = MakeSystemDesktopSession();
    return *system;
}

std::unique_ptr<DesktopSession> MakeSystemDesktopSession() {
    return std::make_unique<SystemDesktopSession>();
}

CDisableScreenSave::CDisableScreenSave() {
    // active_ records only whether an inhibitor was taken; the destructor releases either way.
    active_ = TheDesktopSession().InhibitIdle(QStringLiteral("Converting a DVD"));
}

CDisableScreenSave::~CDisableScreenSave() {
    TheDesktopSession().ReleaseIdle();
}

void StartScreenSaverBlock() {
    // Does nothing when the setting is off or a blocker already exists, so repeated starts keep
    // one blocker.
    if (g_settings.disableScreenSaver && !g_blocker)
        g_blocker = std::make_unique<CDisableScreenSave>();
}

bool ScreenSaverBlocked() {
    return g_blocker != nullptr;
}

// E.g. 3 run and {2} failed gives "Mission accomplished, but 1 of 3 titles failed: title 2."; 0
// run and {4, 5} failed gives "Mission failed: all 2 titles failed: titles 4, 5."
QString BatchEndingText(bool userStopped, int titlesRun, const std::vector<int>& failedTitles) {
    if (userStopped)
        return QStringLiteral("Mission Stopped!");
    const int failed = static_cast<int>(failedTitles.size());
    if (failed == 0)
        return QStringLiteral("Mission accomplished!");
    QStringList numbers;
    for (int title : failedTitles)
        numbers << QString::number(title);
    const QString which = (failed == 1 ? QStringLiteral("title ") : QStringLiteral("titles ")) +
                          numbers.join(QStringLiteral(", "));
    // A titlesRun below the number of failures is raised to it, so the text never reports more
    // failures than titles.
    const int run = std::max(titlesRun, failed);
    if (failed == run)
        return run == 1 ? QStringLiteral("Mission failed: %1 did not complete.").arg(which)
                        : QStringLiteral("Mission failed: all %1 titles failed: %2.").arg(run).arg(which);
    return QStringLiteral("Mission accomplished, but %1 of %2 titles failed: %3.")
        .arg(failed)
        .arg(run)
        .arg(which);
}

void FinishBatch(const FinishBatchSteps& steps) {
    WriteLog(0, "Completed Convert Process\n");
    if (steps.titleListEnding)
        steps.titleListEnding();
    // Unloads the encoder before any notice, whether the batch ends in a notice or a power-off.
    UnloadEncoderLibrary();
    ConversionRun& run = ActiveRun();
    // A user's stop overrides the power-off request: the batch ends with the notice and the folder
    // instead.
    if (!steps.shutdownComputer || run.userStopped) {
        if (steps.bringToFront)
            steps.bringToFront();
        const QString ending = BatchEndingText(run.userStopped != 0, steps.titlesRun, steps.failedTitles);
        // The desktop's notification first: the notice below waits for the user's answer.
        TheDesktopSession().Notify(ending, steps.outputFolder);
        if (run.userStopped)
            ShowNotice(ending);
        else
            ShowNotice(ending, {}, NoticeOk, steps.failedTitles.empty() ? NoticeInformation : NoticeWarning);
        TheDesktopSession().OpenFolder(steps.outputFolder);
    } else {
        // The request's result changes nothing here: the batch is over either way.
        TheDesktopSession().PowerOff();
    }
    // Reset only after the notice has been answered, so the screen stays inhibited while the
    // notice waits.
    g_blocker.reset();
    // Cleared last so the next batch starts without the stop.
    run.userStopped = 0;
}

} // namespace kvc::engine
