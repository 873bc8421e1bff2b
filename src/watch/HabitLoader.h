#pragma once
// Reads at start what the schedule learnt before (the habit file, and the history for the
// books it lacks) on a thread of its own, so that the window never waits for the disk, and
// hands it to the thread that made the loader, from that thread's event loop. Closing never
// waits for it either: a read still under way when the loader goes is left to end by
// itself on its own thread, and what it read is dropped.

#include "storage/FileDescriptor.h"
#include "storage/FileSystem.h"
#include "watch/HabitFile.h"

#include <QObject>
#include <QSocketNotifier>

#include <functional>
#include <memory>

namespace qw {

/// The history's newest entries are what it says of habits; a history grown past this is
/// read from its end.
inline constexpr std::size_t kHistoryTailBytes = 16u << 20;

/// What a start knows of each book: its habits from the habit file, and for a title the file
/// does not have, from the history's entries (at the times they were found) of the last 30
/// days. Reads the two files through `files`; `now` is the wall time.
LearntHabits LoadLearntHabits(FileSystem& files, const std::string& habitPath, const std::string& historyPath,
                              WallTime now);

class HabitLoader
{
public:
    using Load = std::function<LearntHabits()>;
    using Deliver = std::function<void(LearntHabits)>;

    /// Starts `load` on a new thread; `deliver` runs once, on this thread, with its result.
    /// `load` may outlive the loader: it must own what it uses.
    HabitLoader(Load load, Deliver deliver);
    ~HabitLoader();
    HabitLoader(const HabitLoader&) = delete;
    HabitLoader& operator=(const HabitLoader&) = delete;

    /// What `load` returned has been delivered.
    bool Delivered() const { return m_delivered; }

private:
    struct Shared;
    void Take();

    Deliver m_deliver;
    std::shared_ptr<Shared> m_shared;
    bool m_delivered = false;
    QObject m_context;
    std::unique_ptr<QSocketNotifier> m_notifier; // last: gone first, before the descriptor it watches
};

} // namespace qw
