#pragma once
// A shelf import on a thread of its own, so the window keeps answering while a shelf of
// thousands of books is read: how far it got and what it did come back as queued calls on
// the thread of a context object. Ending the job cancels the import and waits for its
// current step, which is short; what it wrote by then stays whole.

#include "shelf/ShelfImport.h"
#include "storage/FileSystem.h"

#include <QObject>

#include <atomic>
#include <functional>
#include <memory>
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

    /// Starts importing the file at `nativePath`; the callbacks run on `context`'s thread,
    /// never after the job is gone. `context` outlives the job, and the job is ended on its thread.
    ShelfImportJob(QObject& context, std::string nativePath, Callbacks callbacks, FileSystem& files = LocalFiles());
    ~ShelfImportJob();
    ShelfImportJob(const ShelfImportJob&) = delete;
    ShelfImportJob& operator=(const ShelfImportJob&) = delete;

    /// The import has not handed its result over yet.
    bool Running() const;

private:
    /// What the queued calls share with the job: they look whether it still wants them.
    struct State
    {
        Callbacks callbacks;
        bool wanted = true; ///< read and written on the context's thread only
        bool running = true;
        std::atomic<bool> cancel = false;
    };
    std::shared_ptr<State> m_state;
    std::thread m_thread;
};

} // namespace qw
