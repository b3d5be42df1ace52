#include "DesktopNotification.h"

#include <QDBusMessage>
#include <QVariantMap>

namespace kvc {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
const QString kDefaultAction = QStringLiteral("default");

// A missing service answers at once; a hung one must not hold the caller for long.
constexpr int kCallTimeoutMs = 3000;
// The service's own choice of how long the notification stays.
constexpr int kServerDefaultTimeout = -1;

} // namespace

DesktopNotifier::DesktopNotifier(QDBusConnection bus, QObject* parent)
    : QObject(parent), m_bus(std::move(bus)) {}

bool DesktopNotifier::Notify(const QString& summary, const QString& body, std::function<void()> onActivated) {
    if (!m_bus.isConnected())
        return false;
    if (onActivated && !m_listening) {
        // Subscribed before the first notification that needs it, so no click is missed.
        m_listening = m_bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                                    SLOT(OnActionInvoked(uint, QString))) &&
                      m_bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                                    SLOT(OnClosed(uint, uint)));
    }
    QStringList actions;
    if (onActivated)
        actions << kDefaultAction << QStringLiteral("Open");
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("kvcindermark"));
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    call << QStringLiteral("KV Cindermark") << uint(0) << QStringLiteral("kvcindermark") << summary << body
         << actions << hints << kServerDefaultTimeout;
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    const uint id = reply.arguments().constFirst().toUInt();
    if (onActivated)
        m_activations.insert(id, std::move(onActivated));
    return true;
}

void DesktopNotifier::OnActionInvoked(uint id, const QString& action) {
    if (action != kDefaultAction)
        return;
    // Taken out first: the callback may notify again.
    const std::function<void()> activated = m_activations.take(id);
    if (activated)
        activated();
}

void DesktopNotifier::OnClosed(uint id, uint) {
    m_activations.remove(id);
}

bool NotifyDesktop(const QString& summary, const QString& body, std::function<void()> onActivated) {
    // Never destroyed: the bus connection may be gone by the time a static would be.
    static DesktopNotifier* notifier = new DesktopNotifier;
    return notifier->Notify(summary, body, std::move(onActivated));
}

} // namespace kvc
