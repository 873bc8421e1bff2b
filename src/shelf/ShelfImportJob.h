#pragma once
// A shelf import on a thread of its own, so the window keeps answering while a shelf of
// thousands of books is read. How far it got and what it did come back to the thread that
// made the job: the import leaves them in a locked mailbox and writes to an eventfd, whose
// notifier delivers them from that thread's event loop. Ending the job cancels the import
// and waits for its current step, which is short; what it wrote by then stays whole.

#include "shelf/ShelfImport.h"
#include "storage/FileDescriptor.h"
#include "storage/FileSystem.h"

#include <QObject>
#include <QSocketNotifier>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

namespace qw {

class ShelfImportJob
{
public:
    struct Callbacks
    {
        /// Now and then while books are taken, for a shelf of more than `progressFrom` books.
        std::function<void(int done, int total)> progress{};
        std::function<void(const ShelfImport& result)> done{};
        int progressFrom = 1000;
    };

    /// Starts importing the file at `nativePath`; the callbacks run on the constructing
    /// thread, from its event loop, never after the job is gone.
    ShelfImportJob(std::string nativePath, Callbacks callbacks, FileSystem& files = LocalFiles());
    ~ShelfImportJob();
    ShelfImportJob(const ShelfImportJob&) = delete;
    ShelfImportJob& operator=(const ShelfImportJob&) = delete;

    /// The import has not handed its result over yet.
    bool Running() const { return m_running; }

private:
    void Deliver();

    Callbacks m_callbacks;
    bool m_running = true; ///< the constructing thread's alone
    std::atomic<bool> m_cancel = false;
    std::mutex m_mutex;
    std::optional<std::pair<int, int>> m_progress; ///< the latest, not delivered yet
    std::optional<ShelfImport> m_result;
    FileDescriptor m_wake;
    QObject m_context;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::thread m_thread; // last: started once everything it touches exists
};

} // namespace qw
