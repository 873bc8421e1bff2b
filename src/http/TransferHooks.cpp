/*
 * Keeps three process-wide values that transfers consult: the pending-events hook, an abort flag
 * and a connection generation. The latter two are atomic; the hook has no lock, so installing one
 * must not overlap a call to it.
 */
#include "http/TransferHooks.h"

#include <atomic>

namespace qw {
namespace {

std::function<void()>& Hook()
{
    static std::function<void()> hook;
    return hook;
}

std::atomic<bool> g_aborted{false};
std::atomic<unsigned> g_connectionGeneration{0};

} // namespace

void SetProcessPendingEventsHook(std::function<void()> hook)
{
    Hook() = std::move(hook);
}

void ProcessPendingEvents()
{
    if (const auto& hook = Hook())
        hook();
}

void SetTransfersAborted(bool aborted)
{
    g_aborted = aborted;
}

bool TransfersAborted()
{
    return g_aborted;
}

void DropKeptConnections()
{
    g_connectionGeneration.fetch_add(1);
}

unsigned KeptConnectionGeneration()
{
    return g_connectionGeneration.load();
}

} // namespace qw
