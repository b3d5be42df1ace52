#include "UpdateCheck.h"
#include "AppPaths.h"
#include "AppSettings.h"
#include "IniFile.h"
#include "LogChannel.h"
#include "Wait.h"
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkInformation>
#include <QNetworkInterface>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringList>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <atomic>
#include <ctime>
#include <mutex>

namespace {

constexpr qint64 kPieceBytes = 4096;
constexpr int kStopPollMs = 50;
constexpr int kMaxVersionParts = 4;
constexpr int kStored = 0; // what Download answers when the whole answer is in the local copy

// Splits a version text into its parts without leading zeros; empty when malformed.
QStringList VersionParts(const QString& text) {
    QStringList parts = text.split(u'.', Qt::SkipEmptyParts);
    if (parts.isEmpty() || parts.size() > kMaxVersionParts)
        return {};
    for (QString& part : parts) {
        for (const QChar c : part)
            if (c < u'0' || c > u'9')
                return {};
        // Comparing digit texts by length, then by character, never overflows however long they are.
        qsizetype zeros = 0;
        while (zeros + 1 < part.size() && part[zeros] == u'0')
            ++zeros;
        part.remove(0, zeros);
    }
    while (parts.size() < kMaxVersionParts)
        parts.append(QStringLiteral("0"));
    return parts;
}

// What the platform's network information last said, kept current on the thread that loaded it
// so the update thread reads a plain value instead of the object of another thread.
std::atomic<int> g_reachability{static_cast<int>(QNetworkInformation::Reachability::Unknown)};

void WatchReachability() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (!QNetworkInformation::instance() &&
            !QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability))
            return;
        QNetworkInformation* info = QNetworkInformation::instance();
        g_reachability = static_cast<int>(info->reachability());
        QObject::connect(info, &QNetworkInformation::reachabilityChanged, info,
                         [](QNetworkInformation::Reachability r) { g_reachability = static_cast<int>(r); });
    });
}

bool HasInterfaceBeyondLoopback() {
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& i : interfaces) {
        const auto flags = i.flags();
        if (flags.testFlag(QNetworkInterface::IsUp) && flags.testFlag(QNetworkInterface::IsRunning) &&
            !flags.testFlag(QNetworkInterface::IsLoopBack) && !i.addressEntries().isEmpty())
            return true;
    }
    return false;
}

bool StopRequested() {
    return QThread::currentThread()->isInterruptionRequested();
}

std::mutex g_checkMutex;
QThread* g_checkThread = nullptr; // guarded by g_checkMutex
kvc::UpdateCheckTuning g_tuning;  // guarded by g_checkMutex

void RunUpdateCheck(QObject* controller, const std::function<void(const QString&)>& showNotice,
                    const kvc::UpdateCheckTuning& tuning) {
    CAutoUpdater updater(tuning.updater);
    updater.Open();
    if (kvc::WaitUntil(StopRequested, tuning.startDelayMs, kStopPollMs))
        return; // stopped before the attempt: nothing was checked, so the day still counts as unchecked
    if (updater.CheckForUpdate() == UpdateAvailable && showNotice) {
        // The notice window belongs to the controller's thread; the controller joins this thread
        // before it is destroyed, so it outlives this call.
        QMetaObject::invokeMethod(
            controller, [showNotice, notice = g_settings.updateNotice] { showNotice(notice); },
            Qt::QueuedConnection);
    }
    g_settings.lastUpdateCheck = static_cast<int64_t>(std::time(nullptr));
    updater.Close();
}

} // namespace

int CompareVersions(const QString& latest, const QString& installed) {
    const QStringList a = VersionParts(latest);
    if (a.isEmpty())
        return -21;
    const QStringList b = VersionParts(installed);
    if (b.isEmpty())
        return -22;
    for (int i = 0; i < kMaxVersionParts; ++i) {
        if (a[i].size() != b[i].size())
            return a[i].size() > b[i].size() ? 1 : -1;
        const int order = QString::compare(a[i], b[i]);
        if (order != 0)
            return order > 0 ? 1 : -1;
    }
    return 0;
}

CAutoUpdater::CAutoUpdater() : CAutoUpdater(Options{}) {}

CAutoUpdater::CAutoUpdater(Options options) : m_options(std::move(options)) {}

CAutoUpdater::~CAutoUpdater() = default;

void CAutoUpdater::Open() {
    if (m_network)
        return;
    // On Linux this honours http_proxy, https_proxy and no_proxy.
    QNetworkProxyFactory::setUseSystemConfiguration(true);
    m_network = std::make_unique<QNetworkAccessManager>();
    m_network->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

void CAutoUpdater::Close() {
    m_network.reset();
}

int CAutoUpdater::CheckForUpdate() {
    if (!m_network)
        return UpdateOffline;
    const QString address = kvc::ReadLinkQuietly(QStringLiteral("Update Version File")).value_or(QString());
    if (address.trimmed().isEmpty()) {
        WriteLog(kvc::LogInfo, "Update check is off: no version file address in link.ini\n");
        return UpdateNotOpened;
    }
    const bool online = m_options.isOnline ? m_options.isOnline() : kvc::IsComputerOnline();
    if (!online)
        return UpdateOffline;

    const QUrl url = QUrl::fromUserInput(address.trimmed()).adjusted(QUrl::NormalizePathSegments);
    if (!url.isValid() || url.isRelative())
        return UpdateNotOpened;
    const QString localCopy = kvc::ConfigureFilePath();
    const int downloaded = Download(url, localCopy);
    if (downloaded != kStored)
        return downloaded;

    // Quietly: a notice from here would wait for the GUI thread, which may be waiting for this one
    // at exit; a missing installed version is malformed and ends the check like any other failure.
    const QString installed = kvc::ReadLinkQuietly(QStringLiteral("Version")).value_or(QString());
    const QString latest =
        kvc::ReadIniString(localCopy, QStringLiteral("UpdateInfo"), QStringLiteral("Version"))
            .value_or(installed);
    if (CompareVersions(latest, installed) != 1)
        return UpdateNone;
    g_settings.updateNotice =
        QStringLiteral("The latest copy version %1 is now available.\nThe update is free for "
                       "you.\nDownload from official hosting now?")
            .arg(latest);
    return UpdateAvailable;
}

// Copies the answer into filePath in pieces; kStored, UpdateNotOpened or UpdateDownloadFailed.
// The file is created only once an acceptable answer arrives, so a failed request leaves an
// earlier copy as it was.
int CAutoUpdater::Download(const QUrl& address, const QString& filePath) {
    QNetworkRequest request(address);
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("AutoUpdateAgent"));
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setMaximumRedirectsAllowed(m_options.maxRedirects);
    request.setTransferTimeout(m_options.timeoutMs);

    std::unique_ptr<QNetworkReply> reply(m_network->get(request));
    // Keeps an endless answer from piling up in memory faster than it is copied.
    reply->setReadBufferSize(kPieceBytes * 4);
    QFile file(filePath);
    QEventLoop loop;
    bool answered = false; // an acceptable answer arrived and the file is open
    qint64 stored = 0;
    int result = -1;

    const auto end = [&](int code) {
        if (result >= 0)
            return;
        result = code;
        loop.quit();
    };
    const auto fail = [&] { end(answered ? UpdateDownloadFailed : UpdateNotOpened); };
    const auto accept = [&] {
        if (answered)
            return true;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (status.isValid() && (status.toInt() < 200 || status.toInt() > 299)) {
            end(UpdateNotOpened);
            return false;
        }
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            end(UpdateDownloadFailed);
            return false;
        }
        answered = true;
        return true;
    };
    const auto copy = [&] {
        if (result >= 0 || !accept())
            return;
        while (reply->bytesAvailable() > 0) {
            const QByteArray piece = reply->read(kPieceBytes);
            if (piece.isEmpty())
                break;
            if (stored + piece.size() > m_options.maxAnswerBytes || file.write(piece) != piece.size()) {
                end(UpdateDownloadFailed);
                return;
            }
            stored += piece.size();
        }
    };

    QObject::connect(reply.get(), &QIODevice::readyRead, &loop, copy);
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, [&] {
        if (result >= 0)
            return;
        if (reply->error() != QNetworkReply::NoError) {
            fail();
            return;
        }
        copy();
        if (result >= 0)
            return;
        end(file.flush() ? kStored : UpdateDownloadFailed);
    });
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, fail);
    deadline.start(m_options.timeoutMs);
    QTimer stopPoll;
    QObject::connect(&stopPoll, &QTimer::timeout, &loop, [&] {
        if (StopRequested())
            fail();
    });
    stopPoll.start(kStopPollMs);

    if (result < 0)
        loop.exec();
    // Aborting inside the reply's own signals upsets its error reporting, so the reply is ended
    // only here, after this function's handlers are gone.
    QObject::disconnect(reply.get(), nullptr, &loop, nullptr);
    reply->abort();
    return result;
}

namespace kvc {

QString ConfigureFilePath() {
    return StateFolder() + QStringLiteral("configure.ini");
}

QString DownloadPageAddress() {
    return ReadLinkQuietly(QStringLiteral("Download Page")).value_or(QString()).trimmed();
}

bool IsComputerOnline() {
    switch (static_cast<QNetworkInformation::Reachability>(g_reachability.load())) {
    case QNetworkInformation::Reachability::Disconnected:
    case QNetworkInformation::Reachability::Local:
        return false;
    case QNetworkInformation::Reachability::Unknown:
        return HasInterfaceBeyondLoopback();
    default:
        return true;
    }
}

void StartUpdateCheck(QObject* controller, std::function<void(const QString& notice)> showNotice) {
    if (!controller || !g_settings.updateCheckDue)
        return;
    std::lock_guard lock(g_checkMutex);
    if (g_checkThread)
        return;
    WatchReachability();
    g_checkThread = QThread::create([controller, showNotice = std::move(showNotice), tuning = g_tuning] {
        RunUpdateCheck(controller, showNotice, tuning);
    });
    g_checkThread->setObjectName(QStringLiteral("UpdateCheck"));
    g_checkThread->start();
}

void StopUpdateCheck() {
    QThread* thread = nullptr;
    {
        std::lock_guard lock(g_checkMutex);
        std::swap(thread, g_checkThread);
    }
    if (!thread)
        return;
    thread->requestInterruption();
    // Short: the start delay and the download both look at the request every few milliseconds.
    thread->wait();
    delete thread;
}

void SetUpdateCheckTuning(UpdateCheckTuning tuning) {
    std::lock_guard lock(g_checkMutex);
    g_tuning = std::move(tuning);
}

} // namespace kvc
