#pragma once
// The daily update check: a thread of its own downloads the small version file named in "link.ini",
// compares its version with the installed one and, when a newer one exists, hands the notice to the
// controller's thread. Every failure ends the check without a message to the user.
#include <QString>
#include <QtGlobal>
#include <functional>
#include <memory>

class QNetworkAccessManager;
class QObject;
class QUrl;

// Results of CAutoUpdater::CheckForUpdate.
enum UpdateCheckResult {
    UpdateAvailable = 0,      // a newer version exists; g_settings.updateNotice holds the notice
    UpdateOffline = 1,        // no network access open, or the computer is offline
    UpdateNotOpened = 2,      // no address, or the request failed before an acceptable answer
    UpdateDownloadFailed = 4, // the answer could not be read or stored, or was too large
    UpdateNone = 6            // no newer version (also when a version text is malformed)
};

// Compares two version texts of one to four dot-separated decimal parts (runs of dots count as
// one separator, missing parts count as 0). 1: latest is newer, 0: equal, -1: older; -21 when
// latest is malformed, -22 when installed is malformed.
int CompareVersions(const QString& latest, const QString& installed);

// One check's network access. It lives on the thread that opens it, which also runs the check.
class CAutoUpdater {
public:
    struct Options {
        int timeoutMs = 20000;             // whole request, and longest pause without data
        qint64 maxAnswerBytes = 64 * 1024; // a version file is a few lines; more is refused
        int maxRedirects = 5;
        std::function<bool()> isOnline; // empty: kvc::IsComputerOnline
    };

    CAutoUpdater();
    explicit CAutoUpdater(Options options);
    ~CAutoUpdater();
    CAutoUpdater(const CAutoUpdater&) = delete;
    CAutoUpdater& operator=(const CAutoUpdater&) = delete;

    // Opens the network access on the calling thread: user agent "AutoUpdateAgent", the proxy
    // from the environment, nothing from or into a cache.
    void Open();
    void Close();
    bool IsOpen() const { return m_network != nullptr; }

    // Downloads the version file into "configure.ini" and compares versions; an UpdateCheckResult.
    // A stop requested on the calling QThread (requestInterruption) ends the download at once.
    int CheckForUpdate();

private:
    int Download(const QUrl& address, const QString& filePath);

    Options m_options;
    std::unique_ptr<QNetworkAccessManager> m_network;
};

namespace kvc {

// The local copy of the version file, "configure.ini" in the state folder (the executable folder
// unless that is read-only).
QString ConfigureFilePath();

// Key "Download Page" of "link.ini"; empty when none is given. Opened when the user clicks the notice.
QString DownloadPageAddress();

// False when the platform's network information says disconnected or, without it, when no network
// interface but loopback is up.
bool IsComputerOnline();

// Call on the controller's thread. Does nothing when controller is null, when
// g_settings.updateCheckDue is false or when a check was already started in this run. Otherwise a
// thread named "UpdateCheck" waits 2500 ms, checks, calls showNotice(notice) on the controller's
// thread when a newer version exists, and sets g_settings.lastUpdateCheck after the attempt.
// The controller must call StopUpdateCheck before it is destroyed.
void StartUpdateCheck(QObject* controller, std::function<void(const QString& notice)> showNotice);

// Stops a running check (an open download is aborted at once) and joins its thread; returns at
// once when none was started. Afterwards StartUpdateCheck may start a new check.
void StopUpdateCheck();

// How the thread started by StartUpdateCheck waits and downloads; for tests.
struct UpdateCheckTuning {
    int startDelayMs = 2500;
    CAutoUpdater::Options updater;
};
void SetUpdateCheckTuning(UpdateCheckTuning tuning);

} // namespace kvc
