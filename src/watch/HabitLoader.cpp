/*
 * Learnt habits are gathered on a detached thread and handed over through a small shared block: a
 * mutex, a result slot and an eventfd. The worker fills the slot and then signals the eventfd; a
 * socket notifier on the constructing thread wakes, empties the slot and calls the receiver.
 * Worker and loader each hold a share of the block, so either may finish first.
 */
#include "watch/HabitLoader.h"

#include "http/FetchLog.h"
#include "report/UpdateHistory.h"
#include "text/CodePage.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include <sys/eventfd.h>
#include <unistd.h>

namespace qw {

LearntHabits LoadLearntHabits(FileSystem& files, const std::string& habitPath, const std::string& historyPath,
                              WallTime now)
{
    LearntHabits books = HabitStore(habitPath, files).Read(now).value_or(LearntHabits());
    const FileSystem::ReadResult history = files.ReadFileTail(historyPath, kHistoryTailBytes);
    // Without a readable history the habit file's books still count, so they are returned alone.
    if (history.status != FileSystem::ReadResult::Status::Ok)
        return books;
    LearntHabits fromHistory;
    for (const HistoryEntry& entry : ParseHistory(history.bytes)) {
        const Text title = Utf8ToAnsi(entry.title.toStdString());
        if (books.contains(title))
            continue; // the habit file knows it better: it keeps the sites' times and the month
        // The history does not say how long the book had waited: when it was found is all
        // that is sure.
        const WallTime found{std::chrono::milliseconds(entry.found.toMSecsSinceEpoch())};
        if (now - found >= kHabitMemory)
            continue;
        BookHabits& habits = fromHistory[title];
        habits.arrivals.push_back(found);
        // The latest time wins whatever order the entries come in.
        habits.lastChange = std::max(habits.lastChange.value_or(found), found);
    }
    // Titles already in the habit file were passed over above, so the two maps share no key and
    // everything moves across.
    books.merge(fromHistory);
    return books;
}

struct HabitLoader::Shared
{
    std::mutex mutex;
    std::optional<LearntHabits> result;
    FileDescriptor wake{::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};

    void Post(LearntHabits habits)
    {
        {
            std::lock_guard lock(mutex);
            result = std::move(habits);
        }
        // The result is stored before the signal, so a woken reader finds it there.
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(wake.get(), &one, sizeof one);
    }
};

HabitLoader::HabitLoader(Load load, Deliver deliver)
    : m_deliver(std::move(deliver)), m_shared(std::make_shared<Shared>())
{
    m_notifier = std::make_unique<QSocketNotifier>(m_shared->wake.get(), QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, &m_context, [this] { Take(); });
    try {
        // Detached: the thread owns its share of the state, and the loader may go first.
        std::thread([shared = m_shared, load] { shared->Post(load()); }).detach();
    } catch (const std::system_error& error) {
        qCWarning(lcFetch) << "no thread for reading the books' habits, read here:" << error.what();
        // The thread's lambda took a copy of the function, so this one is still usable. Delivery
        // still waits for the event loop, not this constructor.
        m_shared->Post(load());
    }
}

HabitLoader::~HabitLoader() = default;

void HabitLoader::Take()
{
    std::uint64_t count = 0;
    // Reading resets the counter to zero; otherwise the descriptor would stay readable and the
    // notifier would keep firing.
    [[maybe_unused]] const auto read = ::read(m_shared->wake.get(), &count, sizeof count);
    std::optional<LearntHabits> result;
    {
        std::lock_guard lock(m_shared->mutex);
        result.swap(m_shared->result);
    }
    if (!result || m_delivered)
        return;
    m_delivered = true;
    m_notifier->setEnabled(false);
    m_deliver(std::move(*result));
}

} // namespace qw
