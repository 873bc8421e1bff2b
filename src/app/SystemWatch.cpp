#include "app/SystemWatch.h"

#include <QDBusConnection>
#include <QNetworkInformation>

namespace qw {

SystemWatch::SystemWatch(std::function<void()> resumed, std::function<void()> networkReturned, QObject* parent)
    : QObject(parent), m_resumed(std::move(resumed)), m_networkReturned(std::move(networkReturned))
{
    QDBusConnection::systemBus().connect(QStringLiteral("org.freedesktop.login1"),
                                         QStringLiteral("/org/freedesktop/login1"),
                                         QStringLiteral("org.freedesktop.login1.Manager"),
                                         QStringLiteral("PrepareForSleep"), this, SLOT(OnPrepareForSleep(bool)));
    if (QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
        QNetworkInformation* network = QNetworkInformation::instance();
        m_reachable = network->reachability() != QNetworkInformation::Reachability::Disconnected;
        connect(network, &QNetworkInformation::reachabilityChanged, this,
                [this](QNetworkInformation::Reachability reachability) {
                    OnReachable(reachability != QNetworkInformation::Reachability::Disconnected);
                });
    }
}

void SystemWatch::OnReachable(bool reachable)
{
    const bool returned = reachable && !m_reachable;
    m_reachable = reachable;
    if (returned && m_networkReturned)
        m_networkReturned();
}

void SystemWatch::OnPrepareForSleep(bool sleeping)
{
    if (!sleeping && m_resumed)
        m_resumed();
}

} // namespace qw
