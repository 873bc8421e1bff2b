#pragma once
// The history of new chapters: one JSON object per line in "更新记录.jsonl" in the data
// folder, oldest first, the last 1,000 kept. A line is added when the watch first finds a
// change and gets its confirmation time when the reader presses OK. The file is written the
// way the comparison store is (whole, synced, renamed, under the folder lock). A line that
// cannot be read (damaged, a note of the reader's, a newer version's) is skipped when read
// and kept in its place, byte for byte, when the file is written.

#include "storage/FileSystem.h"
#include "text/Text.h"

#include <QDateTime>
#include <QString>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qw {

struct HistoryEntry
{
    QDateTime found; ///< with its offset from UTC
    QString title;
    QString chapter;
    QString time; ///< the site's text
    QString address;
    std::optional<QDateTime> confirmed;
    bool operator==(const HistoryEntry&) const = default;
};

/// One line of a history file: its bytes without the line feed, and the entry they hold.
struct HistoryLine
{
    std::string bytes;
    std::optional<HistoryEntry> entry; ///< absent for a line that is no entry (blank, damaged, another's)
};

/// Every line of a history file's text, in order.
std::vector<HistoryLine> HistoryLines(std::string_view bytes);

/// The entries of a history file's text, oldest first. Lines that are not a history entry
/// are skipped, with one log line saying how many and where the first was.
std::vector<HistoryEntry> ParseHistory(std::string_view bytes);

/// An entry's line, without its line feed.
std::string HistoryLineText(const HistoryEntry& entry);
/// One line per entry, each ending with a line feed.
std::string HistoryText(const std::vector<HistoryEntry>& entries);

/// DataFolder + "更新记录.jsonl".
Text HistoryFile();

class UpdateHistory
{
public:
    static constexpr std::size_t kKeptEntries = 1000;

    /// `path` is native.
    explicit UpdateHistory(std::string path, FileSystem& files = LocalFiles());

    /// What the file holds now; nothing when it is missing or unreadable.
    std::vector<HistoryEntry> Read() const;

    struct Added
    {
        bool isNew = false;                ///< false: the newest entry of the book is this chapter, still unconfirmed
        bool written = false;              ///< the file holds the entry
        std::vector<HistoryEntry> entries; ///< the history with it, oldest first
    };
    /// Adds `entry` as the newest, dropping the oldest beyond kKeptEntries. A change the
    /// reader has not confirmed yet is found again at every start: it is not added twice.
    /// When it is added and written, `whileLocked` runs on the new history before the folder
    /// lock goes, so that what is made from it (the feed) follows the history in every
    /// running copy. A file that could not be read is never replaced; lines that are no
    /// entry are kept, however many there are.
    Added Add(const HistoryEntry& entry, const std::function<void(const std::vector<HistoryEntry>&)>& whileLocked = {});

    /// Sets the confirmation time of the newest unconfirmed entry of `title` showing
    /// `chapter`; false when there is none or the file could not be written.
    bool Confirm(const QString& title, const QString& chapter, const QDateTime& when);

private:
    std::string m_path;
    FileSystem& m_files;
};

} // namespace qw
