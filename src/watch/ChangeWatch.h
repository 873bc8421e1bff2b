#pragma once
// The heart of the watch. On every tick each book's newest chapter, as the start-up check
// left it in the list, is compared with the chapter the reader last confirmed, which the
// comparison store keeps per title. A first sight is stored silently; a difference plays
// the tune and asks the reader, and only OK stores the new chapter and stops the tune.

#include "prompt/Prompt.h"
#include "report/Notifier.h"
#include "storage/FileSystem.h"
#include "storage/ProfileFile.h"
#include "text/Text.h"
#include "watch/BookTable.h"
#include "watch/PeriodicTimer.h"
#include "watch/TunePlayer.h"

#include <functional>
#include <map>
#include <optional>
#include <span>
#include <vector>

namespace qw {

/// Whether two chapters (GBK) are the same once their blanks (ASCII, no-break and full-width
/// spaces) are left aside.
bool SameApartFromBlanks(TextView a, TextView b);

class ChangeWatch
{
public:
    /// The timer's period between ticks (5000 unless the program's configuration says otherwise).
    static int CheckPeriodMs();
    static constexpr int kAlertTimeoutMs = 40000;

    ChangeWatch(BookTable& list, PeriodicTimer& timer, Prompt& prompt, TunePlayer& player,
                FileSystem& files = LocalFiles());

    /// One tick: every row in order, an alert box for each changed book.
    void OnCheckTimer();

    /// Also tells `notifier` of each change found, once per change however often its box
    /// returns, and of each confirmation; in the order they were added.
    void AddNotifier(Notifier* notifier) { m_notifiers.push_back(notifier); }
    /// Where the told changes take their book's address from (a row's page); "" without it.
    void SetAddressOfRow(std::function<Text(int row)> addressOfRow) { m_addressOfRow = std::move(addressOfRow); }

    /// Whether an alert is due for the book; stores `current` for a title not seen yet and
    /// writes the built-in tune when a change is found and the data folder has none. A book
    /// without a title or without a chapter (its page check failed) is never due.
    bool HasBookChanged(TextView title, TextView current);

    /// Stores `chapters` (title -> chapter, GBK) as the reader's confirmed chapters of books
    /// moved over from another reader: each book's first read here that gives the same
    /// chapter, blanks aside, confirms it in the form read without an alert. False when the
    /// store could not be written.
    static bool WriteImportedChapters(std::span<const ProfileEntry> chapters, FileSystem& files = LocalFiles());

    /// DataFolder + "Quillmark.ini" and DataFolder + "提示音乐.mp3".
    static Text ComparisonStorePath();
    static Text AlertTunePath();

private:
    // The data folder's paths, derived once per tick rather than once per row.
    struct Paths
    {
        std::string store;
        std::string tune;
        bool operator==(const Paths&) const = default;
    };
    // What a tick that found nothing to do or to write looked at: while all of it stays the
    // same, the next tick would find the same, and only looks at the store's stamp.
    struct Settled
    {
        std::uint64_t rows = 0;
        FileSystem::Stamp store;
        Paths paths;
        bool operator==(const Settled&) const = default;
    };
    static Paths CurrentPaths();
    /// CurrentPaths, looked up again every kPathsTicks ticks: finding the Documents folder
    /// reads the desktop's user-dirs file each time.
    const Paths& TickPaths();
    static constexpr int kPathsTicks = 12;
    /// With `firstSights`, a title seen for the first time is added there instead of being
    /// written at once: a tick writes all of its first sights in one replace of the store.
    bool HasBookChanged(TextView title, TextView current, const Paths& paths,
                        std::vector<ProfileEntry>* firstSights = nullptr);
    void WriteFirstSights(const Paths& paths, std::vector<ProfileEntry>& firstSights);
    ProfileFile& Store(const std::string& path);

    BookTable& m_list;
    PeriodicTimer& m_timer;
    Prompt& m_prompt;
    TunePlayer& m_player;
    FileSystem& m_files;
    std::optional<ProfileFile> m_store; // kept between reads so an unchanged file is not parsed again
    std::vector<Notifier*> m_notifiers;
    std::function<Text(int row)> m_addressOfRow;
    std::map<Text, FoundChapter> m_notified; // title -> the change the notifiers were told of
    std::optional<Settled> m_settled;
    std::optional<Paths> m_paths;
    int m_ticksOnPaths = 0;
};

} // namespace qw
