/*
 * Tests the update check: CompareVersions, CAutoUpdater run against CannedHttpServer, and the
 * background check that StartUpdateCheck starts. CannedHttpServer is a local HTTP server on its
 * own thread, and each test sets its answer per path. Each fixture test gets a new temporary
 * folder as the executable folder, where WriteLink writes a link.ini naming the version file
 * address and the installed version. The updater downloads that file to ConfigureFilePath and may
 * fill g_settings.updateNotice. User notices and log lines are recorded under a mutex, since a
 * check may report from another thread, and TearDown stops any running check before clearing the
 * hooks it could still call.
 */
#include "AppPaths.h"
#include "AppSettings.h"
#include "LogChannel.h"
#include "Notice.h"
#include "UpdateCheck.h"
#include "Wait.h"
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <atomic>
#include <cstdlib>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// One QCoreApplication for the whole program, made on first use; its arguments are static because
// it keeps them by reference.
QCoreApplication& App() {
    static int argc = 1;
    static char name[] = "UpdateCheckTest";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// Waits, keeping the test thread's events flowing; long enough only to catch a hang.
bool WaitFor(const std::function<bool()>& condition) {
    // Polls every 10 ms for at most 30 seconds.
    return kvc::WaitUntil(condition, 30000, 10);
}

// A complete response whose Content-Length matches the body and which tells the client to close
// after it.
QByteArray Http(int status, const QByteArray& body, const QByteArray& extraHeaders = {}) {
    return "HTTP/1.1 " + QByteArray::number(status) +
           " Canned\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n" +
           extraHeaders + "\r\n" + body;
}

QByteArray VersionFile(const QByteArray& version) {
    return "[UpdateInfo]\r\nVersion=" + version + "\r\n";
}

// A small HTTP server on 127.0.0.1 with its own thread, answering each path with a canned answer.
class CannedHttpServer {
public:
    // Answer{Http(...)} fills only bytes, leaving every flag false.
    struct Answer {
        QByteArray bytes = {};  // written first; then the connection is closed unless told otherwise
        qint64 streamBytes = 0; // then this much filler, as fast as the client takes it
        bool silent = false;    // reads the request and never answers
        bool held = false;      // answers only once Release() is called
        bool stall = false;     // after bytes, keeps the connection open without another byte
    };
    // What the server saw of each request: the target exactly as sent, and the User-Agent header.
    struct Request {
        QByteArray target;
        QByteArray userAgent;
    };

    // Blocks until the server thread listens and reports its port; the thread uses the local
    // promise only before port.get() returns.
    CannedHttpServer() {
        std::promise<quint16> listening;
        std::future<quint16> port = listening.get_future();
        m_thread = std::thread([this, &listening] { Serve(listening); });
        m_port = port.get();
    }
    // The server thread sees m_quit within one 10 ms poll and leaves its loop before the join.
    ~CannedHttpServer() {
        m_quit = true;
        m_thread.join();
    }

    QString Url(const QString& path) const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path);
    }
    quint16 Port() const { return m_port; }

    // A later call for the same path replaces the answer; a response already being sent keeps the
    // copy it took.
    void Set(const QByteArray& path, Answer answer) {
        std::lock_guard lock(m_mutex);
        m_answers[path] = std::move(answer);
    }
    std::vector<Request> Requests() const {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }
    // Filler bytes queued so far, counted over all streamed answers of this server.
    qint64 Streamed() const { return m_streamed; }
    bool StreamEnded() const { return m_streamEnded; }

    // The held sockets are answered by the next poll on the server thread.
    void Release() { m_released = true; }

private:
    // Runs on the server's thread: the server and its sockets live and die there, so the test
    // thread meets them only through the mutex, the atomics, the port's promise and the join.
    void Serve(std::promise<quint16>& listening) {
        QThread::currentThread()->setObjectName(QStringLiteral("CannedHttpServer"));
        QEventLoop loop; // first: it gives this thread the event dispatcher the sockets need
        QTcpServer server;
        m_server = &server;
        // Port 0 lets the system choose a free port.
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this] { Accept(); });
        QTimer poll; // the test thread's requests arrive as flags
        QObject::connect(&poll, &QTimer::timeout, &server, [this, &loop] {
            if (m_quit)
                loop.quit();
            if (!m_released)
                return;
            // QPointer skips sockets that were deleted while they waited.
            for (auto& [socket, path] : m_held)
                if (socket)
                    Send(socket, AnswerFor(path));
            m_held.clear();
        });
        poll.start(10);
        // Only now may the constructor return and read the port.
        listening.set_value(server.serverPort());
        loop.exec();
        m_held.clear();
    }

    // Paths without an answer get a 404 with a short body.
    Answer AnswerFor(const QByteArray& path) const {
        std::lock_guard lock(m_mutex);
        const auto found = m_answers.constFind(path);
        return found != m_answers.constEnd() ? *found : Answer{Http(404, "not here")};
    }

    void Accept() {
        while (QTcpSocket* socket = m_server->nextPendingConnection()) {
            auto received = std::make_shared<QByteArray>();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, received] {
                // The header end is looked for before and after appending, so only the read that
                // completes the headers answers; later bytes on the connection are just collected.
                const bool complete = received->contains("\r\n\r\n");
                *received += socket->readAll();
                if (!complete && received->contains("\r\n\r\n"))
                    Respond(socket, *received);
            });
        }
    }

    void Respond(QTcpSocket* socket, const QByteArray& request) {
        const QList<QByteArray> lines = request.split('\n');
        // The request line is method, target and version separated by spaces; value() gives an
        // empty array when a part is missing.
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        Request seen{first.value(1), {}};
        for (const QByteArray& line : lines)
            if (line.toLower().startsWith("user-agent:"))
                seen.userAgent = line.mid(11).trimmed();
        {
            std::lock_guard lock(m_mutex);
            m_requests.push_back(seen);
        }
        const QByteArray path = QUrl(QString::fromLatin1(seen.target)).path().toLatin1();
        const Answer answer = AnswerFor(path);
        if (answer.silent)
            return;
        // Held answers wait for Release, which the poll then carries out.
        if (answer.held && !m_released) {
            m_held.emplace_back(QPointer<QTcpSocket>(socket), path);
            return;
        }
        Send(socket, answer);
    }

    void Send(QTcpSocket* socket, const Answer& answer) {
        socket->write(answer.bytes);
        // Stalled: the bytes go out, and the socket stays open and quiet.
        if (answer.stall)
            return;
        if (answer.streamBytes <= 0) {
            // Closes once the queued bytes have been written.
            socket->disconnectFromHost();
            return;
        }
        const auto topUp = [this, socket, total = answer.streamBytes] {
            static const QByteArray filler(64 * 1024, 'x');
            // Keeps at most four filler blocks (256 KiB) queued, so the amount sent follows how
            // fast the client reads; it stops at the total, at a short write, or once the
            // connection is no longer open.
            while (m_streamed < total && socket->state() == QAbstractSocket::ConnectedState &&
                   socket->bytesToWrite() < 4 * filler.size()) {
                const qint64 n = std::min<qint64>(filler.size(), total - m_streamed);
                if (socket->write(filler.constData(), n) != n)
                    break;
                m_streamed += n;
            }
        };
        QObject::connect(socket, &QTcpSocket::bytesWritten, socket, topUp);
        // Either a close or an error marks the stream as ended, which HugeAnswerStopsAtTheLimit
        // waits for.
        QObject::connect(socket, &QTcpSocket::disconnected, socket, [this] { m_streamEnded = true; });
        QObject::connect(socket, &QTcpSocket::errorOccurred, socket, [this] { m_streamEnded = true; });
        // This first top-up starts the stream; later ones come from bytesWritten.
        topUp();
    }

    std::thread m_thread;
    QTcpServer* m_server = nullptr; // only on m_thread
    quint16 m_port = 0;
    mutable std::mutex m_mutex;
    QMap<QByteArray, Answer> m_answers;                              // guarded by m_mutex
    std::vector<Request> m_requests;                                 // guarded by m_mutex
    std::vector<std::pair<QPointer<QTcpSocket>, QByteArray>> m_held; // only on m_thread
    std::atomic<qint64> m_streamed{0};
    std::atomic<bool> m_streamEnded{false};
    std::atomic<bool> m_released{false};
    std::atomic<bool> m_quit{false};
};

class UpdateCheckTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::unique_ptr<CannedHttpServer> server;
    std::mutex recordMutex;
    std::vector<QString> userNotices; // guarded by recordMutex
    std::vector<std::pair<QString, QString>>
        logLines; // line and writing thread's name; guarded by recordMutex

    void SetUp() override {
        App();
        ASSERT_TRUE(dir.isValid());
        server = std::make_unique<CannedHttpServer>();
        kvc::SetExecutableFolder(dir.path());
        g_settings.RestoreDefaults();
        // Records the notice text and returns SafeAnswer for its buttons, so nothing waits on a
        // user.
        kvc::SetNoticeHandler([this](const QString& text, const QString&, int buttons, int) {
            std::lock_guard lock(recordMutex);
            userNotices.push_back(text);
            return kvc::SafeAnswer(buttons);
        });
        kvc::SetLogObserver([this](int, const QString& line) {
            std::lock_guard lock(recordMutex);
            // The thread's name lets tests see which thread wrote each line.
            logLines.emplace_back(line, QThread::currentThread()->objectName());
        });
    }
    void TearDown() override {
        // Stopped first, so no check is still running when the hooks and the server below go away.
        kvc::StopUpdateCheck();
        kvc::SetUpdateCheckTuning({});
        kvc::SetLogObserver({});
        kvc::SetNoticeHandler({});
        kvc::SetExecutableFolder({});
        g_settings.RestoreDefaults();
        server.reset();
    }

    // Writes link.ini with the installed version, the version file address and the download page;
    // an empty argument leaves that value empty.
    void WriteLink(const QString& versionFile, const QString& installed = QStringLiteral("1.0.0"),
                   const QString& downloadPage = {}) {
        QFile link(dir.filePath("link.ini"));
        ASSERT_TRUE(link.open(QIODevice::WriteOnly | QIODevice::Truncate));
        link.write(QStringLiteral("[Link]\nVersion=%1\nUpdate Version File=%2\nDownload Page=%3\n")
                       .arg(installed, versionFile, downloadPage)
                       .toUtf8());
    }

    // isOnline always answers yes, so the network test never stops a check.
    static CAutoUpdater::Options Online(int timeoutMs = 20000) {
        CAutoUpdater::Options options;
        options.timeoutMs = timeoutMs;
        options.isOnline = [] { return true; };
        return options;
    }

    // A check needs Open first; NoNetworkGivesOfflineOrNotOpened shows that CheckForUpdate alone
    // gives UpdateOffline.
    static int Check(CAutoUpdater::Options options) {
        CAutoUpdater updater(std::move(options));
        updater.Open();
        return updater.CheckForUpdate();
    }

    // 0 when the local copy does not exist.
    qint64 LocalCopySize() const { return QFileInfo(kvc::ConfigureFilePath()).size(); }

    std::vector<QString> UserNotices() {
        std::lock_guard lock(recordMutex);
        return userNotices;
    }
    std::vector<std::pair<QString, QString>> LogLines() {
        std::lock_guard lock(recordMutex);
        return logLines;
    }
};

// --- Version comparison ---

TEST(CompareVersionsTest, FollowsTheNumericRules) {
    struct Case {
        const char* latest;
        const char* installed;
        int expected;
    };
    // Results 1, 0 and -1 say whether latest is newer than, equal to or older than installed. -21
    // means latest is malformed and -22 means installed is. Missing parts count as 0, leading
    // zeros are ignored ('1.02' equals '1.2') and empty parts between dots are skipped. A string
    // with no number, more than four parts, a sign, a space or a non-digit is malformed. Numbers
    // wider than 64 bits still compare.
    const Case cases[] = {
        {"1.0.1", "1.0.0", 1},
        {"1.0.0", "1.0.1", -1},
        {"1.0", "1.0.0", 0},
        {"1", "1.0.0.0", 0},
        {"1.10", "1.9", 1},
        {"1.9", "1.10", -1},
        {"2", "1.99.99.99", 1},
        {"1.02", "1.2", 0},
        {"1..2", "1.2", 0},
        {"..1...2..", "1.2", 0},
        {"1.0.0.1", "1.0.0.0", 1},
        {"99999999999999999999.0", "99999999999999999998.9", 1}, // beyond 64 bits still compares
        {"1.0.0.0.1", "1.0.0", -21},
        {"1.0b", "1.0.0", -21},
        {"", "1.0.0", -21},
        {"...", "1.0.0", -21},
        {"1.-1", "1.0.0", -21},
        {" 1.0", "1.0.0", -21},
        {"\u0661.0", "1.0.0", -21}, // a digit of another script is not 0 to 9
        {"1.0.1", "", -22},
        {"1.0.1", "1.0.0.0.0", -22},
        {"1.0.1", "1.x", -22},
        {"1.0b", "1.x", -21}, // latest is judged first
    };
    for (const Case& c : cases)
        EXPECT_EQ(CompareVersions(QString::fromUtf8(c.latest), QString::fromUtf8(c.installed)), c.expected)
            << "latest \"" << c.latest << "\", installed \"" << c.installed << "\"";
}

// --- The check against a local server ---

TEST_F(UpdateCheckTest, VersionFilesGiveTheirResultAndNotice) {
    // Each case serves one body, then checks the result, the stored notice text, and that the
    // local copy holds the body byte for byte.
    struct Case {
        const char* name;
        QByteArray body;
        const char* installed;
        int expected;
        const char* notice; // expected g_settings.updateNotice
    };
    const Case cases[] = {
        {"newer", VersionFile("1.0.1"), "1.0.0", UpdateAvailable,
         "The latest copy version 1.0.1 is now available.\nThe update is free for you.\nDownload from "
         "official "
         "hosting now?"},
        {"numerically newer", VersionFile("1.10"), "1.9", UpdateAvailable,
         "The latest copy version 1.10 is now available.\nThe update is free for you.\nDownload from "
         "official "
         "hosting now?"},
        {"equal", VersionFile("1.0"), "1.0.0", UpdateNone, ""},
        {"older", VersionFile("0.9.9"), "1.0.0", UpdateNone, ""},
        {"five parts", VersionFile("1.0.0.0.1"), "1.0.0", UpdateNone, ""},
        {"letter", VersionFile("1.0b"), "1.0.0", UpdateNone, ""},
        {"installed malformed", VersionFile("2.0"), "1.x", UpdateNone, ""},
        {"installed missing", VersionFile("2.0"), "", UpdateNone, ""},
        {"no UpdateInfo section", "[Other]\nVersion=9.9\n", "1.0.0", UpdateNone, ""},
        {"empty version", "[UpdateInfo]\nVersion=\n", "1.0.0", UpdateNone, ""},
        {"empty body", "", "1.0.0", UpdateNone, ""},
        {"garbage body", QByteArray("\x00\xff\xfe[Upd\x01\n=\x80\x81", 13).repeated(300), "1.0.0", UpdateNone,
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_settings.updateNotice.clear();
        // Set again each round, so the server answers with this case's body.
        server->Set("/cindermark_configure.ini", {Http(200, c.body)});
        WriteLink(server->Url("/cindermark_configure.ini"), QString::fromUtf8(c.installed));
        EXPECT_EQ(Check(Online()), c.expected);
        EXPECT_EQ(g_settings.updateNotice, QString::fromUtf8(c.notice));
        QFile copy(kvc::ConfigureFilePath());
        ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
        EXPECT_EQ(copy.readAll(), c.body) << "the local copy holds exactly the answer";
    }
    // None of these cases shows anything to the user; the notice is only stored in the settings.
    EXPECT_TRUE(UserNotices().empty());
    // Every request carries the agent name AutoUpdateAgent.
    for (const auto& request : server->Requests())
        EXPECT_EQ(request.userAgent, "AutoUpdateAgent");
}

TEST_F(UpdateCheckTest, FailedRequestsGiveNotOpenedAndKeepTheEarlierCopy) {
    struct Case {
        const char* name;
        QByteArray path;
        CannedHttpServer::Answer answer;
    };
    // Error statuses, an endless redirect and a reply that is not HTTP each give UpdateNotOpened.
    const Case cases[] = {
        {"404", "/gone", {Http(404, VersionFile("9.0"))}},
        {"500", "/broken", {Http(500, VersionFile("9.0"))}},
        {"redirect loop", "/loop", {Http(302, "", "Location: /loop\r\n")}},
        {"not HTTP", "/babble", {QByteArray("\x16\x03\x01 no protocol at all\r\n\r\n")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An earlier local copy is written first, to show that a failed request leaves it
        // untouched.
        QFile earlier(kvc::ConfigureFilePath());
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly | QIODevice::Truncate));
        earlier.write(VersionFile("0.5"));
        earlier.close();
        server->Set(c.path, c.answer);
        WriteLink(server->Url(QString::fromLatin1(c.path)));
        EXPECT_EQ(Check(Online()), UpdateNotOpened);
        ASSERT_TRUE(earlier.open(QIODevice::ReadOnly));
        EXPECT_EQ(earlier.readAll(), VersionFile("0.5"));
        earlier.close();
    }
    EXPECT_TRUE(g_settings.updateNotice.isEmpty());
}

// The spaces around the address are trimmed and 'old/..' is folded away before the request is
// sent.
TEST_F(UpdateCheckTest, AddressIsCanonicalised) {
    server->Set("/config/cindermark_configure.ini", {Http(200, VersionFile("1.2"))});
    WriteLink(" " + server->Url("/config/old/../cindermark_configure.ini") + " ");
    EXPECT_EQ(Check(Online()), UpdateAvailable);
    const auto requests = server->Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "/config/cindermark_configure.ini");
}

TEST_F(UpdateCheckTest, RedirectsAreFollowed) {
    server->Set("/moved", {Http(301, "", "Location: /here\r\n")});
    server->Set("/here", {Http(200, VersionFile("3.1"))});
    WriteLink(server->Url("/moved"));
    EXPECT_EQ(Check(Online()), UpdateAvailable);
    // The notice names the version found at the end of the redirect.
    EXPECT_TRUE(g_settings.updateNotice.startsWith("The latest copy version 3.1 "));
}

TEST_F(UpdateCheckTest, HugeAnswerStopsAtTheLimit) {
    constexpr qint64 kHundredMegabytes = 100LL * 1024 * 1024;
    const CAutoUpdater::Options options = Online();
    // The default answer limit is 64 KiB.
    ASSERT_EQ(options.maxAnswerBytes, 64 * 1024);
    struct Case {
        const char* name;
        QByteArray head;
    };
    // One answer announces 100 MiB up front, while the other ends only when the server closes;
    // both then stream 100 MiB of filler.
    const Case cases[] = {
        {"announced length", "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(kHundredMegabytes) +
                                 "\r\nConnection: close\r\n\r\n"},
        {"until the server closes", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new server for each case, so Streamed and StreamEnded start from zero.
        server = std::make_unique<CannedHttpServer>();
        server->Set("/huge", {.bytes = c.head + VersionFile("5.0"), .streamBytes = kHundredMegabytes});
        WriteLink(server->Url("/huge"));
        EXPECT_EQ(Check(options), UpdateDownloadFailed);
        EXPECT_LE(LocalCopySize(), options.maxAnswerBytes);
        // Up to the limit is kept on disk, yet the result is a failure and no notice is stored.
        EXPECT_GT(LocalCopySize(), 0);
        EXPECT_TRUE(g_settings.updateNotice.isEmpty());
        // The client went away, so the server stops long before it has sent everything.
        EXPECT_TRUE(WaitFor([&] { return server->StreamEnded(); }));
        EXPECT_LT(server->Streamed(), kHundredMegabytes);
    }
}

TEST_F(UpdateCheckTest, LocalCopyThatCannotBeWrittenGivesDownloadFailed) {
    server->Set("/v", {Http(200, VersionFile("4.0").repeated(2000))});
    WriteLink(server->Url("/v"));
    struct Case {
        const char* name;
        std::function<bool()> spoil;
    };
    // A folder at the copy's path cannot be opened as a file; a link to /dev/full opens, but every
    // write to it fails for lack of space.
    const Case cases[] = {
        {"a folder in its place", [] { return QDir().mkpath(kvc::ConfigureFilePath()); }},
        {"a full disk", [] { return QFile::link(QStringLiteral("/dev/full"), kvc::ConfigureFilePath()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // spoil reports whether the obstacle was made.
        ASSERT_TRUE(c.spoil());
        EXPECT_EQ(Check(Online()), UpdateDownloadFailed);
        EXPECT_TRUE(g_settings.updateNotice.isEmpty());
        // A link goes first: removing it as a folder would not touch it.
        ASSERT_TRUE(QFile::remove(kvc::ConfigureFilePath()) ||
                    QDir(kvc::ConfigureFilePath()).removeRecursively());
        ASSERT_FALSE(QFileInfo(kvc::ConfigureFilePath()).exists() ||
                     QFileInfo(kvc::ConfigureFilePath()).isSymLink());
    }
}

TEST_F(UpdateCheckTest, SilenceEndsAtTheTimeout) {
    struct Case {
        const char* name;
        CannedHttpServer::Answer answer;
        int expected;
    };
    const Case cases[] = {
        {"never answers", {.silent = true}, UpdateNotOpened},
        // Headers and the start of the body arrive, then nothing: the body read failed.
        {"stalls in the body",
         {.bytes = "HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n[UpdateInfo]\r\n", .stall = true},
         UpdateDownloadFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server->Set("/slow", c.answer);
        WriteLink(server->Url("/slow"));
        // A one-second timeout keeps each case short.
        EXPECT_EQ(Check(Online(1000)), c.expected);
    }
}

TEST_F(UpdateCheckTest, NoNetworkGivesOfflineOrNotOpened) {
    WriteLink(server->Url("/cindermark_configure.ini"));
    server->Set("/cindermark_configure.ini", {Http(200, VersionFile("9.0"))});

    // Without Open there is no network access, and the result is UpdateOffline.
    CAutoUpdater closed(Online());
    EXPECT_EQ(closed.CheckForUpdate(), UpdateOffline) << "no network access opened";

    CAutoUpdater::Options offline = Online();
    // When isOnline says no, no request is made at all.
    offline.isOnline = [] { return false; };
    EXPECT_EQ(Check(offline), UpdateOffline);
    EXPECT_TRUE(server->Requests().empty()) << "offline asks nobody";

    // A port nobody listens on: the connection is refused before any answer.
    quint16 closedPort = 0;
    {
        // The probe frees its port when it goes out of scope, leaving a local port that nothing
        // listens on.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        closedPort = probe.serverPort();
    }
    WriteLink(QStringLiteral("http://127.0.0.1:%1/cindermark_configure.ini").arg(closedPort));
    EXPECT_EQ(Check(Online()), UpdateNotOpened);
    // A name that cannot resolve.
    WriteLink(QStringLiteral("http://update.invalid/cindermark_configure.ini"));
    // Names in the .invalid domain never resolve, so this check fails at the lookup.
    EXPECT_EQ(Check(Online()), UpdateNotOpened);
    EXPECT_TRUE(g_settings.updateNotice.isEmpty());
}

TEST_F(UpdateCheckTest, ProxyComesFromTheEnvironment) {
    server->Set("/cindermark_configure.ini", {Http(200, VersionFile("7.0"))});
    WriteLink(QStringLiteral("http://updates.kvcindermark.invalid/cindermark_configure.ini"));
    const QByteArray saved = qgetenv("http_proxy");
    // http_proxy points at the local server, which then sees the full address as the request
    // target; the earlier value is put back before any assertion can end the test.
    qputenv("http_proxy", QStringLiteral("http://127.0.0.1:%1").arg(server->Port()).toLatin1());
    const int result = Check(Online());
    if (saved.isNull())
        qunsetenv("http_proxy");
    else
        qputenv("http_proxy", saved);
    EXPECT_EQ(result, UpdateAvailable);
    const auto requests = server->Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "http://updates.kvcindermark.invalid/cindermark_configure.ini");
}

TEST_F(UpdateCheckTest, EmptyAddressTurnsTheCheckOffQuietly) {
    // The shipped link.ini names no release server yet.
    ASSERT_TRUE(QFile::copy(QStringLiteral(KVC_SOURCE_DIR "/app/res/link.ini"), dir.filePath("link.ini")));
    // An empty address gives UpdateNotOpened, exactly one log line and no local copy.
    EXPECT_EQ(Check(Online()), UpdateNotOpened);
    EXPECT_EQ(kvc::DownloadPageAddress(), QString());
    ASSERT_EQ(LogLines().size(), 1u);
    EXPECT_EQ(LogLines()[0].first, "Update check is off: no version file address in link.ini\n");
    EXPECT_TRUE(UserNotices().empty()) << "an absent address is no fault to show";
    EXPECT_FALSE(QFile::exists(kvc::ConfigureFilePath()));
}

TEST_F(UpdateCheckTest, DownloadPageComesFromLinkIni) {
    // The spaces around the download page address are trimmed.
    WriteLink(server->Url("/x"), "1.0.0", QStringLiteral("  https://kvcindermark.org/download/ "));
    EXPECT_EQ(kvc::DownloadPageAddress(), "https://kvcindermark.org/download/");
    QFile::remove(dir.filePath("link.ini"));
    // Without link.ini the page address is empty, and no notice is shown.
    EXPECT_EQ(kvc::DownloadPageAddress(), QString());
    EXPECT_TRUE(UserNotices().empty());
}

// --- The update thread ---

class UpdateThreadTest : public UpdateCheckTest {
protected:
    // Owner of the check: notices are delivered on its thread, which here is the test thread.
    QObject controller;
    std::vector<std::pair<QString, QThread*>> shown; // only on the test thread

    void SetUp() override {
        UpdateCheckTest::SetUp();
        // No start delay and an always-online updater, so each check begins at once.
        kvc::UpdateCheckTuning tuning;
        tuning.startDelayMs = 0;
        tuning.updater = Online();
        kvc::SetUpdateCheckTuning(tuning);
        // Starts at 0, so that a finished check shows up as a changed time.
        g_settings.lastUpdateCheck = 0;
    }
    std::function<void(const QString&)> Recorder() {
        // Records each notice together with the thread it arrived on.
        return [this](const QString& notice) { shown.emplace_back(notice, QThread::currentThread()); };
    }
};

TEST_F(UpdateThreadTest, NoticeArrivesOnTheControllersThreadWithoutBlockingIt) {
    server->Set("/v", {.bytes = Http(200, VersionFile("2.0")), .held = true});
    WriteLink(server->Url("/v"));
    kvc::StartUpdateCheck(&controller, Recorder());

    // The caller's events flow while the check waits for its held answer.
    bool ticked = false;
    // This runs only if the controller's events keep flowing while the check waits for its held
    // answer.
    QTimer::singleShot(0, &controller, [&] { ticked = true; });
    ASSERT_TRUE(WaitFor([&] { return ticked && !server->Requests().empty(); }));
    EXPECT_TRUE(shown.empty());
    // The day is counted only once the check has ended.
    EXPECT_EQ(g_settings.lastUpdateCheck, 0);

    server->Release();
    ASSERT_TRUE(WaitFor([&] { return !shown.empty(); }));
    EXPECT_EQ(shown[0].first, "The latest copy version 2.0 is now available.\nThe update is free for you.\n"
                              "Download from official hosting now?");
    EXPECT_EQ(shown[0].second, controller.thread());
    kvc::StopUpdateCheck();
    // After the stop, the time is set and no second notice has arrived.
    EXPECT_GT(g_settings.lastUpdateCheck, 0);
    EXPECT_EQ(shown.size(), 1u);
}

TEST_F(UpdateThreadTest, CheckRunsOnItsNamedThreadEvenWhenOff) {
    // With an empty address the check is off, but it still runs on its own thread.
    WriteLink(QString());
    kvc::StartUpdateCheck(&controller, Recorder());
    ASSERT_TRUE(WaitFor([&] { return g_settings.lastUpdateCheck != 0; }));
    kvc::StopUpdateCheck();
    const auto lines = LogLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].first, "Update check is off: no version file address in link.ini\n");
    // The log line was written on the thread named UpdateCheck.
    EXPECT_EQ(lines[0].second, "UpdateCheck");
}

TEST_F(UpdateThreadTest, FailedCheckStillCountsAsTheDaysCheck) {
    server->Set("/v", {Http(500, "")});
    WriteLink(server->Url("/v"));
    const int64_t before = static_cast<int64_t>(std::time(nullptr));
    kvc::StartUpdateCheck(&controller, Recorder());
    ASSERT_TRUE(WaitFor([&] { return g_settings.lastUpdateCheck != 0; }));
    kvc::StopUpdateCheck();
    // A server error still sets the check time, to no earlier than the start of this test.
    EXPECT_GE(g_settings.lastUpdateCheck, before);
    QCoreApplication::processEvents();
    EXPECT_TRUE(shown.empty());
    EXPECT_TRUE(UserNotices().empty());
}

TEST_F(UpdateThreadTest, NothingStartsWithoutControllerOrWhenNotDue) {
    server->Set("/v", {Http(200, VersionFile("2.0"))});
    WriteLink(server->Url("/v"));
    // A null controller starts nothing, and neither does a check that is not due.
    kvc::StartUpdateCheck(nullptr, Recorder());
    g_settings.updateCheckDue = false;
    kvc::StartUpdateCheck(&controller, Recorder());
    // Long enough for a started check against this local server to have asked it.
    kvc::WaitUntil([] { return false; }, 500, 10);
    kvc::StopUpdateCheck();
    EXPECT_TRUE(server->Requests().empty());
    EXPECT_EQ(g_settings.lastUpdateCheck, 0);
    EXPECT_TRUE(shown.empty());
}

TEST_F(UpdateThreadTest, StopEndsAHangingCheckPromptly) {
    server->Set("/v", {.silent = true});
    WriteLink(server->Url("/v"));
    // No start delay and a ten-minute timeout.
    kvc::SetUpdateCheckTuning({0, Online(600000)}); // only the stop can end this check
    kvc::StartUpdateCheck(&controller, Recorder());
    ASSERT_TRUE(WaitFor([&] { return !server->Requests().empty(); }));
    kvc::StopUpdateCheck(); // a hang here is caught by the test's timeout
    QCoreApplication::processEvents();
    EXPECT_TRUE(shown.empty());

    // Stopped during the start delay, nothing is asked and the day is not counted.
    kvc::SetUpdateCheckTuning({600000, Online()});
    g_settings.lastUpdateCheck = 0;
    kvc::StartUpdateCheck(&controller, Recorder());
    kvc::StopUpdateCheck();
    // Still only the one request from the first part.
    EXPECT_EQ(server->Requests().size(), 1u);
    EXPECT_EQ(g_settings.lastUpdateCheck, 0);
}

} // namespace
