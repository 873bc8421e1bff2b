#pragma once
// A shelf import on a thread of its own, so the window keeps answering while a shelf of
// thousands of books is read. How far it got and what it did come back to the thread that
// made the job through a ThreadHandOff, as the engine's pages do. Ending the job cancels the
// import and waits for its current step, which is short; what it wrote by then stays whole.

#include "shelf/ShelfImport.h"
#include "storage/FileSystem.h"
#include "watch/ThreadHandOff.h"

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <thread>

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
    /// One word from the import: how far it got, or what it did.
    struct Report
    {
        int done = 0;
        int total = 0;
        std::optional<ShelfImport> result;
    };
    void Deliver(std::deque<Report>& batch);

    Callbacks m_callbacks;
    bool m_running = true; ///< the constructing thread's alone
    std::atomic<bool> m_cancel = false;
    ThreadHandOff<Report> m_handOff{[this](std::deque<Report>& batch) { Deliver(batch); }};
    std::thread m_thread; // last: started once everything it touches exists
};

} // namespace qw
