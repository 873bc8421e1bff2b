#pragma once
// What the schedule learnt of each book, kept across restarts: "更新规律.jsonl" in the data
// folder, one JSON object per book and line, by title (UTF-8): when its chapters came over
// the last 30 days, whether it is finished and when it last changed. The history keeps only
// the newest 1,000 chapters, a few days of a long list; this keeps the month the habits
// need. Written whole, synced and renamed under the folder lock, as the comparison store
// is; the books of another list (or a running copy's) stay in it until they are a month
// quiet. A line that is no book is skipped.

#include "storage/FileSystem.h"
#include "text/Text.h"
#include "watch/BookHabits.h"

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace qw {

/// Each book's habits by its title (GBK, as the list has it).
using LearntHabits = std::map<Text, BookHabits>;

/// A book keeps at most this many arrivals, the newest: more than that in 30 days says
/// nothing more of its hours.
inline constexpr std::size_t kKeptArrivals = 2000;

/// The file's text: the books with anything learnt, each arrival no older than kHabitMemory
/// at `now`, to the second.
std::string HabitText(const LearntHabits& books, WallTime now);
/// The books a file's text holds; arrivals older than kHabitMemory at `now` are dropped, a
/// later line of a title replaces an earlier one, and a line that is no book is skipped.
LearntHabits ParseHabits(std::string_view bytes, WallTime now);

/// What a book learnt before a start joins what it taught since: every arrival of both, the
/// last change from before unless a chapter came since (a first sight is no change), and
/// whether it is finished as its latest read said (`readSince`), else as learnt before.
void JoinLearnt(BookHabits& habits, const BookHabits& before, bool readSince);

/// DataFolder + "更新规律.jsonl".
Text HabitFile();

class HabitStore
{
public:
    /// `path` is native.
    explicit HabitStore(std::string path, FileSystem& files = LocalFiles());

    /// What the file holds; absent when it is missing or cannot be read.
    std::optional<LearntHabits> Read(WallTime now) const;
    /// Writes `ours` in place of what the file holds of the same titles, keeping its other
    /// books that changed within kHabitMemory. False when the lock could not be taken, the
    /// file could not be read (it is then left as it is) or written.
    bool Write(const LearntHabits& ours, WallTime now);

private:
    std::string m_path;
    FileSystem& m_files;
};

} // namespace qw
