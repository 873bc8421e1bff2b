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

} // namespace qw
