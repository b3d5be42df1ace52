#pragma once
// Lets one instance of the application run per user. The first instance listens on a local
// socket named "CInstanceChecker_MMF_" plus the application name; a later start hands its
// command line's path to it, which comes to the front (and opens the path), and then ends.
#include <QObject>
#include <QString>

class QLocalServer;

namespace kvc {

class CInstanceChecker : public QObject {
    Q_OBJECT
public:
    // folder: where the socket lives; empty means the user's runtime folder.
    explicit CInstanceChecker(const QString& applicationName, const QString& folder = {},
                              QObject* parent = nullptr);
    ~CInstanceChecker() override;

    enum class Role {
        First,       // this process is the instance; activation requests arrive as signals
        HandedOver,  // another instance runs and took the request; this process should end
        Unavailable, // no socket could be made: run without the single-instance guard
    };
    // Decides which instance this process is; sourcePath is handed to a running instance.
    Role Claim(const QString& sourcePath);

    // The socket's full path ("<folder>/CInstanceChecker_MMF_<name>").
    QString ServerName() const { return m_serverName; }

signals:
    // A later start asked this instance to come to the front; path is empty when it named none.
    void activationRequested(const QString& path);

private:
    bool HandOver(const QString& sourcePath);
    bool Listen();
    void AcceptConnection();

    QString m_serverName;
    QLocalServer* m_server = nullptr;
};

// The per-user folder for the socket: $XDG_RUNTIME_DIR when set, else a private folder under the
// system's temporary folder.
QString UserRuntimeFolder();

} // namespace kvc
