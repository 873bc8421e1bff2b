#pragma once
// Tells the watch of two things the desktop knows first: the machine woke from sleep
// (logind's PrepareForSleep on the system bus), and the network came back after an outage
// (NetworkManager's StateChanged there). Where neither service is there, nothing is told and
// the watch still finds a missed round within a minute of waking.

#include <QObject>

#include <functional>

namespace qw {

class SystemWatch : public QObject
{
    Q_OBJECT
public:
    SystemWatch(std::function<void()> resumed, std::function<void()> networkReturned, QObject* parent = nullptr);

    /// The network became reachable (true) or not; only a change from unreachable to
    /// reachable is told.
    void OnReachable(bool reachable);

public Q_SLOTS:
    /// logind's signal: true before sleep, false after waking.
    void OnPrepareForSleep(bool sleeping);
    /// NetworkManager's signal, with its new state.
    void OnNetworkState(uint state);

private:
    std::function<void()> m_resumed;
    std::function<void()> m_networkReturned;
    bool m_reachable = true;
};

} // namespace qw
