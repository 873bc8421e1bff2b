#pragma once
// Checks the books' pages off the window's thread and keeps checking them while the program
// runs. Requests go out on a few worker threads: one host at a time per book in watch-list
// order (or as many as the reader allows), up to four hosts at once; each result comes back
// to the thread that made the engine as a queued call and goes into the book's row there.
// A good result writes the row; a failed one keeps the row's last good chapter and marks
// the row. Rounds over every book follow each other at the re-check period, jittered so they
// never land on the same second; a host that failed or asked to be left alone is paused.
// The rows follow the watch list's file when it changes on disk; the sites' reading rules
// are read again as each round starts.

#include "storage/FileSystem.h"
#include "watch/BookCheck.h"
#include "watch/BookTable.h"
#include "watch/WatchList.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace qw {

/// Reads one book page with its site's rule (null: none); called on a worker thread, never
/// on the window's.
using PageReader =
    std::function<BookPageResult(const Text& address, const SiteRule* rule, const std::atomic<bool>& cancel)>;

struct FetchEngineOptions
{
    int hostsAtOnce = 4;
    int requestsPerHost = 1;
    /// The pause after a host's first failure; it doubles with each failure in a row.
    std::chrono::milliseconds firstPause = std::chrono::minutes(1);
    std::chrono::milliseconds longestPause = std::chrono::hours(4);
    PageReader reader{};         ///< ReadBookPage when empty
    FileSystem* files = nullptr; ///< LocalFiles() when null; where the watch list and the rules are read
};

class FetchEngine
{
public:
    explicit FetchEngine(BookTable& list, FetchEngineOptions options = {});
    /// Ends every transfer and waits for the workers, which give up within a poll or two.
    ~FetchEngine();
    FetchEngine(const FetchEngine&) = delete;
    FetchEngine& operator=(const FetchEngine&) = delete;

    /// Makes the rows follow `books`: a book whose line is unchanged keeps its row's cells,
    /// a removed one leaves, a new one is checked at once.
    void SetBooks(std::vector<WatchedBook> books);
    /// The page address of the book in `row` (GBK); "" when there is no such row.
    Text AddressOfRow(int row) const;

    /// Starts a round over every book; false, and nothing happens, while one still runs.
    bool StartRound();
    bool RoundRunning() const;
    /// Rounds that have ended since the engine was made, the startup's checks included.
    int FinishedRounds() const;
    /// Called when a round has ended and its last result is in the list.
    void SetRoundFinished(std::function<void()> callback);

    /// Milliseconds between the starts of two rounds, each jittered by up to 10% either way;
    /// 0 turns re-checks off. The next round is due that long from now.
    void SetRecheckPeriod(int milliseconds);
    /// Milliseconds until the next round is due; -1 when none is.
    int NextRoundIn() const;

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
