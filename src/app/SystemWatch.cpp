#include "app/SystemWatch.h"

#include <QByteArray>
#include <QDBusConnection>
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

SystemWatch::SystemWatch(std::function<void()> resumed, std::function<void()> networkReturned, QObject* parent)
    : QObject(parent), m_resumed(std::move(resumed)), m_networkReturned(std::move(networkReturned))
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
}

void SystemWatch::OnReachable(bool reachable)
{
    const bool returned = reachable && !m_reachable;
    m_reachable = reachable;
    if (returned && m_networkReturned)
        m_networkReturned();
}

void SystemWatch::OnNetworkState(uint state)
{
    // NetworkManager's states: 10 asleep, 20 disconnected, 30 disconnecting, 40 connecting;
    // 50 and up connected (to the machine's own network, a site, the whole internet); 0 unknown.
    OnReachable(state == 0 || state >= 50);
}

void SystemWatch::OnPrepareForSleep(bool sleeping)
{
    if (!sleeping && m_resumed)
        m_resumed();
}

} // namespace qw
