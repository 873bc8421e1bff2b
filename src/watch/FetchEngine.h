#pragma once
// Checks the books' pages off the window's thread and keeps checking them while the program
// runs. Each host has its own rounds over its books, at its own pace (HostSchedule); the
// requests run on a few worker threads, up to four hosts at once, and each result comes
// back to the thread that made the engine and goes into the book's row there. A good
// result writes the row; a failed one keeps the row's last good chapter and marks the row.
// The schedule runs on a clock that counts the machine's sleep, and is looked at at least
// once a minute, so a round that fell due during sleep starts soon after waking. Each book
// has its own next read, by when its chapters came over the last 30 days (the habit file,
// and the history for a book it lacks, read at start off the window's thread; then what the
// rounds find, kept in the habit file within a minute and at the end): more often in the
// windows they come in, seldom in the hours they never came, rarely once a book is quiet or
// finished.
// The rows follow the watch list's file when it changes on disk; the sites' reading rules
// are looked at by the workers before each page, and read again when their file changed.
// A page that came with validators (ETag, Last-Modified) is asked for again with them, so a
// site can answer that it did not change; they are kept in memory only, for one address
// and rule, forgotten after a failed read, and at least once a day a page is read whole.

#include "storage/FileSystem.h"
#include "watch/BookCheck.h"
#include "watch/BookTable.h"
#include "watch/BootClock.h"
#include "watch/WatchList.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace qw {

/// Reads one book page as ReadBookPage does with `options` (the site's rule, the engine's
/// cancel flag, the validators of the page's last read); called on a worker thread, never
/// on the window's.
using PageReader = std::function<BookPageResult(const Text& address, const BookPageOptions& options)>;

struct FetchEngineOptions
{
    int hostsAtOnce = 4;
    int requestsPerHost = 1;
    /// The pause after a host failure; it doubles with each host failure in a row.
    std::chrono::milliseconds firstPause = std::chrono::seconds(15);
    std::chrono::milliseconds longestPause = std::chrono::hours(4);
    PageReader reader{};         ///< ReadBookPage when empty
    FileSystem* files = nullptr; ///< LocalFiles() when null; where the watch list and the rules are read
    /// The schedule's clock; BootClock::now when empty. Tests move it to stand for sleep.
    std::function<BootClock::time_point()> clock{};
    /// The system's wall clock, looked at with each wake-up: when it is set by more than a
    /// minute against `clock`, the wall time and the offset of local time are taken again.
    /// Empty: the system clock, unless `clock` is given, when the wall time moves with `clock`.
    std::function<std::chrono::system_clock::time_point()> wallClock{};
    /// The offset of local time from UTC, in minutes; the system's when empty.
    std::function<int()> utcOffsetMinutes{};
    /// Each round's factor on the period; uniform in [0.9, 1.1] when empty.
    std::function<double()> jitter{};
    /// Each book is read as its habits say (BookHabits), learnt from the habit file, the
    /// history and what the watch finds; false reads every book every period (and neither
    /// reads nor writes the habit file).
    bool smartSchedule = true;
};

class FetchEngine
{
public:
    explicit FetchEngine(BookTable& list, FetchEngineOptions options = {});
    /// Ends every transfer and waits for the workers, which give up within a poll or two;
    /// a name lookup under way is left to end by itself.
    ~FetchEngine();
    FetchEngine(const FetchEngine&) = delete;
    FetchEngine& operator=(const FetchEngine&) = delete;

    /// Makes the rows follow `books`: a book whose line is unchanged keeps its row's cells,
    /// a removed one leaves, a new one is checked at once. A title listed again is marked
    /// "书名重复" and not checked: the comparison store knows a book by its title.
    void SetBooks(std::vector<WatchedBook> books);
    /// The reader's book settings file changed (a book paused or resumed): each row takes its
    /// setting again; a resumed book is read at once, a paused one only by CheckNow. The rows
    /// take them too whenever they follow the watch list.
    void BookSettingsChanged();
    /// The page address of the book in `row` (GBK); "" when there is no such row.
    Text AddressOfRow(int row) const;
    /// Whether the book in `row` is paused (read only by CheckNow); false for no such row.
    bool PausedOfRow(int row) const;
    /// The title the row's line of the watch list gives (GBK); "" for no such row.
    Text TitleOfRow(int row) const;

    /// A round at once on every idle host, and one more after the current round on every
    /// busy host.
    void CheckNow();
    /// Some host has a round under way or a request in flight.
    bool Busy() const;
    /// Times the engine has gone from busy to idle: every host's round over, nothing in flight.
    int TimesIdle() const;
    /// Called each time the engine goes idle, once the last result is in the list.
    void SetWentIdle(std::function<void()> callback);

    /// Milliseconds between the starts of two rounds of a host, each jittered by up to 10%
    /// either way; 0 turns re-checks off. Each host's next round is due that long from now.
    void SetRecheckPeriod(int milliseconds);
    /// Milliseconds until the next round of any host is due; -1 when none is.
    int NextRoundIn() const;

    /// The schedule's clock moved by other means than the time passing here (a test's or a
    /// benchmark's clock): whatever fell due meanwhile starts now.
    void ClockMoved();
    /// The machine woke from sleep: rounds that fell due meanwhile start now, on new
    /// connections; while the network is still gone they wait for it, two minutes at most.
    void Resumed();
    /// The network is reachable again: hosts paused only for want of a connection are
    /// asked again now, on new connections.
    void NetworkReturned();
    /// The network is gone: rounds wait for it, two minutes at most, and a failure to reach
    /// a host meanwhile costs no book its second try.
    void NetworkLost();

    /// What the schedule learnt before this start (the habit file, the history) has been read
    /// and joins the books; true at once when the schedule learns nothing.
    bool HabitsLoaded() const;

    /// From now on, a change of the watch list's file on disk (written in place or replaced)
    /// makes the rows follow it.
    void FollowWatchList();

    /// Ends every transfer now and checks nothing more; results still under way are dropped.
    void Stop();

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

} // namespace qw
