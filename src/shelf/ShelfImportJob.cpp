#include "shelf/ShelfImportJob.h"

#include <sys/eventfd.h>
#include <unistd.h>

namespace qw {

ShelfImportJob::ShelfImportJob(std::string nativePath, Callbacks callbacks, FileSystem& files)
    : m_callbacks(std::move(callbacks)), m_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    m_notifier = std::make_unique<QSocketNotifier>(m_wake.get(), QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, &m_context, [this] { Deliver(); });
    const auto wake = [this] {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(m_wake.get(), &one, sizeof one);
    };
    const bool reportProgress = static_cast<bool>(m_callbacks.progress);
    const int progressFrom = m_callbacks.progressFrom;
    m_thread = std::thread([this, wake, reportProgress, progressFrom, path = std::move(nativePath), &files] {
        ShelfImportHooks hooks;
        hooks.cancel = &m_cancel;
        hooks.progress = [&](int done, int total) {
            if (!reportProgress || total <= progressFrom)
                return;
            {
                std::lock_guard lock(m_mutex);
                m_progress = {done, total};
            }
            wake();
        };
        ShelfImport result = ImportShelf(files, path, hooks);
        {
            std::lock_guard lock(m_mutex);
            m_result = std::move(result);
        }
        wake();
    });
}

ShelfImportJob::~ShelfImportJob()
{
    m_cancel.store(true);
    m_thread.join();
}

void ShelfImportJob::Deliver()
{
    std::uint64_t count = 0;
    [[maybe_unused]] const auto read = ::read(m_wake.get(), &count, sizeof count);
    std::optional<std::pair<int, int>> progress;
    std::optional<ShelfImport> result;
    {
        std::lock_guard lock(m_mutex);
        progress.swap(m_progress);
        result.swap(m_result);
    }
    if (progress && m_running)
        m_callbacks.progress(progress->first, progress->second);
    if (result && m_running) {
        m_running = false;
        if (m_callbacks.done)
            m_callbacks.done(*result);
    }
}

} // namespace qw
