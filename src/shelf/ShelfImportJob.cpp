/*
 * Runs ImportShelf on a worker thread and posts its progress, then its result, through m_handOff
 * to Deliver on the constructing thread.
 */
#include "shelf/ShelfImportJob.h"

namespace qw {

ShelfImportJob::ShelfImportJob(std::string nativePath, Callbacks callbacks, FileSystem& files)
    : m_callbacks(std::move(callbacks))
{
    // Read before the thread starts, so the worker never touches m_callbacks.
    const bool reportProgress = static_cast<bool>(m_callbacks.progress);
    const int progressFrom = m_callbacks.progressFrom;
    m_thread = std::thread([this, reportProgress, progressFrom, path = std::move(nativePath), &files] {
        ShelfImportHooks hooks;
        hooks.cancel = &m_cancel;
        hooks.progress = [&](int done, int total) {
            if (reportProgress && total > progressFrom)
                m_handOff.Post({done, total, std::nullopt});
        };
        m_handOff.Post({0, 0, ImportShelf(files, path, hooks)});
    });
}

ShelfImportJob::~ShelfImportJob()
{
    // Set before the join, which would otherwise wait for the whole import.
    m_cancel.store(true);
    m_thread.join();
}

void ShelfImportJob::Deliver(std::deque<Report>& batch)
{
    for (const Report& report : batch) {
        if (!m_running)
            return;
        if (!report.result) {
            m_callbacks.progress(report.done, report.total);
            continue;
        }
        // Cleared before the callback, so Running() is already false inside it.
        m_running = false;
        if (m_callbacks.done)
            m_callbacks.done(*report.result);
    }
}

} // namespace qw
