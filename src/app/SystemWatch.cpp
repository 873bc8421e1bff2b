#include "app/SystemWatch.h"

#include <QByteArray>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QFileInfo>

namespace qw {
namespace {

// Both services speak over the system bus. Without one, asking for it would only start
// Qt's bus thread to find nothing there.
bool SystemBusThere()
{
    QByteArray address = qgetenv("DBUS_SYSTEM_BUS_ADDRESS");
    if (address.isEmpty())
        address = "unix:path=/run/dbus/system_bus_socket";
    constexpr char kPath[] = "unix:path=";
    if (!address.startsWith(kPath))
        return true; // an address of another kind: let the bus library try it
    QByteArray path = address.mid(sizeof kPath - 1);
    path = path.left(path.indexOf(',') < 0 ? path.size() : path.indexOf(','));
    return QFileInfo::exists(QString::fromLocal8Bit(path));
}

} // namespace

SystemWatch::SystemWatch(Listeners listeners, QObject* parent) : QObject(parent), m_listeners(std::move(listeners))
{
    if (!SystemBusThere())
        return;
    QDBusConnection::systemBus().connect(QStringLiteral("org.freedesktop.login1"),
                                         QStringLiteral("/org/freedesktop/login1"),
                                         QStringLiteral("org.freedesktop.login1.Manager"),
                                         QStringLiteral("PrepareForSleep"), this, SLOT(OnPrepareForSleep(bool)));
    // NetworkManager's own signal, on the connection logind's already needs; Qt's network
    // information would load a plugin and a library of its own to listen to the same.
    QDBusConnection::systemBus().connect(QStringLiteral("org.freedesktop.NetworkManager"),
                                         QStringLiteral("/org/freedesktop/NetworkManager"),
                                         QStringLiteral("org.freedesktop.NetworkManager"),
                                         QStringLiteral("StateChanged"), this, SLOT(OnNetworkState(uint)));
    AskNetworkState();
}

// The state as it is now, asked without waiting: the start goes on, and a machine started
// without a network has its first rounds wait for it rather than fail.
void SystemWatch::AskNetworkState()
{
    QDBusMessage ask = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.NetworkManager"), QStringLiteral("/org/freedesktop/NetworkManager"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    ask << QStringLiteral("org.freedesktop.NetworkManager") << QStringLiteral("State");
    auto* answer = new QDBusPendingCallWatcher(QDBusConnection::systemBus().asyncCall(ask, 5000), this);
    connect(answer, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        const QDBusPendingReply<QDBusVariant> reply = *call;
        call->deleteLater();
        if (reply.isValid())
            OnNetworkState(reply.value().variant().toUInt());
    });
}

void SystemWatch::OnReachable(bool reachable)
{
    const bool changed = reachable != m_reachable;
    m_reachable = reachable;
    if (!changed)
        return;
    const std::function<void()>& tell = reachable ? m_listeners.networkReturned : m_listeners.networkLost;
    if (tell)
        tell();
}

void SystemWatch::OnNetworkState(uint state)
{
    // NetworkManager's states: 10 asleep, 20 disconnected, 30 disconnecting, 40 connecting;
    // 50 and up connected (to the machine's own network, a site, the whole internet); 0 unknown.
    OnReachable(state == 0 || state >= 50);
}

void SystemWatch::OnPrepareForSleep(bool sleeping)
{
    if (!sleeping && m_listeners.resumed)
        m_listeners.resumed();
}

} // namespace qw
