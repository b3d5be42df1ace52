#pragma once
// Notifications through the desktop's notification service (org.freedesktop.Notifications on
// the session bus), so a user working in another window learns what happened.
#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QString>

#include <functional>

namespace kvc {

// One client of the notification service on a bus. Lives on a thread with an event loop, which
// delivers the activations.
class DesktopNotifier : public QObject {
    Q_OBJECT
public:
    explicit DesktopNotifier(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);

    // Shows summary and body under the application's name and icon. With onActivated the
    // notification offers its default action, and onActivated runs when the user clicks it.
    // False when the bus has no notification service or the service refused.
    bool Notify(const QString& summary, const QString& body, std::function<void()> onActivated = {});

private slots:
    void OnActionInvoked(uint id, const QString& action);
    void OnClosed(uint id, uint reason);

private:
    QDBusConnection m_bus;
    bool m_listening = false;
    QHash<uint, std::function<void()>> m_activations;
};

// Notify on the session bus through one process-wide client (GUI thread).
bool NotifyDesktop(const QString& summary, const QString& body, std::function<void()> onActivated = {});

} // namespace kvc
