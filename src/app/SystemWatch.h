#pragma once
// Tells the watch of what the desktop knows first: the machine woke from sleep (logind's
// PrepareForSleep on the system bus), and the network went or came back (NetworkManager's
// state, asked once at start and then followed by its StateChanged). Where neither service
// is there, nothing is told and the watch still finds a missed round within a minute of
// waking.

#include <QObject>

#include <functional>

namespace qw {

class SystemWatch : public QObject
{
    Q_OBJECT
public:
    struct Listeners
    {
        std::function<void()> resumed;
        std::function<void()> networkReturned;
        std::function<void()> networkLost;
    };
    explicit SystemWatch(Listeners listeners, QObject* parent = nullptr);

    /// The network became reachable (true) or not; only a change is told.
    void OnReachable(bool reachable);

public Q_SLOTS:
    /// logind's signal: true before sleep, false after waking.
    void OnPrepareForSleep(bool sleeping);
    /// NetworkManager's signal, with its new state.
    void OnNetworkState(uint state);

private:
    void AskNetworkState();

    Listeners m_listeners;
    bool m_reachable = true;
};

} // namespace qw
