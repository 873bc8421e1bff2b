#pragma once
// How a blocking transfer on the GUI thread keeps the window alive. The app installs a
// hook that handles pending window events; transfers call it while they wait. The app can
// also tell every transfer to stop, when the window is closing, so the program ends promptly,
// and have the connections kept for the sites' next pages dropped.

#include <functional>

namespace qw {

/// Installed by the app; empty by default (then the call does nothing).
void SetProcessPendingEventsHook(std::function<void()> hook);
void ProcessPendingEvents();

/// While set, a running transfer stops at its next check and new ones fail at once.
void SetTransfersAborted(bool aborted);
bool TransfersAborted();

/// Closes every connection the threads keep for their next requests, at their next request:
/// after sleep or a change of network, a kept connection may lead nowhere.
void DropKeptConnections();
/// Raised by each DropKeptConnections; a thread whose connections are older makes new ones.
unsigned KeptConnectionGeneration();

} // namespace qw
