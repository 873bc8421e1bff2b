#pragma once
// The reader's own program for each new chapter (the setting "提醒命令"): a push to a
// phone, a mail, a line in a file. Programs run one at a time on a thread of their own, in
// the order the chapters came, never through a shell, so a title arrives as an argument and
// in the environment exactly as it is. Each gets at most 30 seconds; then it is ended with
// the processes it started. A program that is missing, fails or hangs costs the watch
// nothing. Its exit status and the first lines of its error output go to "quillwatch.hook".

#include "report/Notifier.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <utility>
#include <vector>

namespace qw {

/// One program to run: its name or path (native), its arguments and what it finds in its
/// environment besides what the program itself has.
struct CommandRun
{
    std::string program;
    std::vector<std::string> arguments;
    std::vector<std::pair<std::string, std::string>> environment;
};

/// How a run ended.
struct CommandOutcome
{
    enum class Ending { Exited, Signalled, TimedOut, NotStarted };
    Ending ending = Ending::NotStarted;
    int code = 0;           ///< the exit status, the signal, or the errno of a failed start
    std::string errorLines; ///< the first lines of its error output, controls and line breaks made visible
};

/// The run of `program` for `change`: title, chapter, site time and address as arguments
/// and as QUILLWATCH_TITLE, _CHAPTER, _TIME and _ADDRESS, all in UTF-8.
CommandRun CommandForChange(std::string program, const FoundChapter& change);

/// The program the setting "提醒命令" names (native; a leading "~/" is the home folder), run
/// for every new chapter; "" when there is none.
std::string UpdateCommandProgram();

class UpdateCommand
{
public:
    static constexpr std::chrono::milliseconds kTimeLimit{30000};
    /// At most this many runs wait; a later one is dropped with a log line.
    static constexpr std::size_t kMaxWaiting = 100;

    explicit UpdateCommand(std::chrono::milliseconds timeLimit = kTimeLimit);
    /// Ends a program still running and drops those waiting; never waits for a program.
    ~UpdateCommand();
    UpdateCommand(const UpdateCommand&) = delete;
    UpdateCommand& operator=(const UpdateCommand&) = delete;

    /// Queues `run`; returns at once.
    void Run(CommandRun run);

    /// Told of every run's end, on the command's thread. Set before the first Run.
    void SetFinished(std::function<void(const CommandRun&, const CommandOutcome&)> finished)
    {
        m_finished = std::move(finished);
    }

private:
    void Work();
    CommandOutcome RunOne(const CommandRun& run);
    /// Follows `child` (which writes its error output to `errorPipe`) to its end or the limit.
    CommandOutcome Follow(pid_t child, int errorPipe);

    const std::chrono::milliseconds m_timeLimit;
    std::function<void(const CommandRun&, const CommandOutcome&)> m_finished;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<CommandRun> m_waiting;
    pid_t m_running = 0; ///< the running program, which leads its own process group
    bool m_stopping = false;
    std::thread m_thread; ///< started with the first run
};

} // namespace qw
