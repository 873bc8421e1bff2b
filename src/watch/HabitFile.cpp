/*
 * Turns the habits learnt for each book into JSON lines and back, and keeps them in a file that
 * copies of the program may share. Reading takes the bytes through ParseHabits, which splits them,
 * to BookOf, which checks one line; HabitText goes the other way. HabitStore::Write locks the
 * folder, reads the file again, lays the caller's books over those found and replaces the whole
 * file. JoinLearnt touches no file: it adds earlier habits to those gathered since. Titles are
 * UTF-8 in the file and in the ANSI code page in memory.
 */
#include "watch/HabitFile.h"

#include "storage/NativePath.h"
#include "storage/ProgramPaths.h"
#include "storage/StoreLog.h"
#include "text/CodePage.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace qw {
namespace {

constexpr char kFileNameUtf8[] = "更新规律.jsonl";
/// Far more than a month of thousands of books; a larger file is read from its end.
constexpr std::size_t kLargestRead = 16u << 20;

using Seconds = std::chrono::seconds;

// Drops the fraction of a second, so that a written time passes TimeOf's whole-number test when it
// is read back.
long long SecondsOf(WallTime at)
{
    return std::chrono::duration_cast<Seconds>(at.time_since_epoch()).count();
}

/// A whole number of seconds a wall time can hold (years 1970 to 2200), else absent.
std::optional<WallTime> TimeOf(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double seconds = value.toDouble();
    // The range is tested before the cast below, because converting a double that long long cannot
    // hold is undefined. Written as a negated test, it turns away NaN too.
    if (!(seconds >= 0 && seconds <= 7258118400.0) || std::floor(seconds) != seconds)
        return std::nullopt;
    return WallTime(Seconds(static_cast<long long>(seconds)));
}

bool Recent(WallTime at, WallTime now)
{
    // A time ahead of `now`, as after the clock was set back, gives a negative age and counts as
    // recent.
    return now - at < kHabitMemory;
}

/// Sorted, each once, none older than a month, at most kKeptArrivals of the newest.
void Tidy(std::vector<WallTime>& arrivals, WallTime now)
{
    std::erase_if(arrivals, [&](WallTime at) { return !Recent(at, now); });
    std::sort(arrivals.begin(), arrivals.end());
    // unique drops only neighbours that are equal, so the sort must come first; it also puts the
    // oldest at the front, where the cut below takes them.
    arrivals.erase(std::unique(arrivals.begin(), arrivals.end()), arrivals.end());
    if (arrivals.size() > kKeptArrivals)
        arrivals.erase(arrivals.begin(), arrivals.end() - static_cast<std::ptrdiff_t>(kKeptArrivals));
}

std::optional<std::pair<Text, BookHabits>> BookOf(std::string_view line, WallTime now)
{
    QJsonParseError error;
    // fromRawData does not copy, so the bytes behind `line` must stay alive until the parse is
    // done.
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray::fromRawData(line.data(), static_cast<qsizetype>(line.size())), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue title = object.value(QLatin1String("title"));
    if (!title.isString() || title.toString().isEmpty())
        return std::nullopt;
    BookHabits habits;
    habits.finished = object.value(QLatin1String("finished")).toBool(false);
    const QJsonValue lastChange = object.value(QLatin1String("lastChange"));
    // Absent or null means no change is known. A value that is there but is no valid time rejects
    // the whole line, whereas a bad arrival below is merely left out.
    if (!lastChange.isUndefined() && !lastChange.isNull()) {
        habits.lastChange = TimeOf(lastChange);
        if (!habits.lastChange)
            return std::nullopt;
    }
    for (const QJsonValue arrival : object.value(QLatin1String("arrivals")).toArray()) {
        if (const std::optional<WallTime> at = TimeOf(arrival))
            habits.arrivals.push_back(*at);
    }
    Tidy(habits.arrivals, now);
    return std::pair{Utf8ToAnsi(title.toString().toStdString()), std::move(habits)};
}

bool Worth(const BookHabits& habits)
{
    return habits.finished || habits.lastChange || !habits.arrivals.empty();
}

/// Another list's book is kept while it changed within the month.
bool StillRecent(const BookHabits& habits, WallTime now)
{
    // The finished mark alone does not keep a book here.
    if (habits.lastChange && Recent(*habits.lastChange, now))
        return true;
    return std::any_of(habits.arrivals.begin(), habits.arrivals.end(), [&](WallTime at) { return Recent(at, now); });
}

} // namespace

std::string HabitText(const LearntHabits& books, WallTime now)
{
    std::string text;
    for (const auto& [title, kept] : books) {
        if (title.empty() || !Worth(kept))
            continue;
        BookHabits habits = kept;
        Tidy(habits.arrivals, now);
        QJsonArray arrivals;
        for (const WallTime at : habits.arrivals)
            arrivals.append(static_cast<double>(SecondsOf(at)));
        QJsonObject object{
            {QLatin1String("title"), QString::fromStdString(AnsiToUtf8(title))},
            {QLatin1String("finished"), habits.finished},
            {QLatin1String("arrivals"), arrivals},
        };
        if (habits.lastChange)
            object.insert(QLatin1String("lastChange"), static_cast<double>(SecondsOf(*habits.lastChange)));
        text += QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
        // Compact JSON escapes line breaks inside strings, so each book stays on the one line that
        // ParseHabits expects.
        text += '\n';
    }
    return text;
}

LearntHabits ParseHabits(std::string_view bytes, WallTime now)
{
    LearntHabits books;
    int number = 0;
    int skipped = 0;
    int firstSkipped = 0;
    while (!bytes.empty()) {
        const std::size_t end = bytes.find('\n');
        std::string_view line = bytes.substr(0, end);
        // With "a\nb", the first pass finds the break at 1 and removes two bytes; the second finds
        // none and removes the rest, which ends the loop.
        bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
        // Blank lines are counted too. The count starts at the bytes given, so for a file read
        // from its end it is not the line's place in the file.
        ++number;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.find_first_not_of(" \t") == std::string_view::npos)
            continue;
        if (auto book = BookOf(line, now))
            books.insert_or_assign(std::move(book->first), std::move(book->second));
        else
            firstSkipped = skipped++ == 0 ? number : firstSkipped;
    }
    if (skipped > 0)
        qCWarning(lcStore) << "skipped" << skipped << "lines of the books' habits, the first line" << firstSkipped
                           << ": not books";
    return books;
}

void JoinLearnt(BookHabits& habits, const BookHabits& before, bool readSince)
{
    // Must be taken before the merge, which would make earlier arrivals look like changes found
    // since.
    const bool changedSince = !habits.arrivals.empty();
    habits.arrivals.insert(habits.arrivals.end(), before.arrivals.begin(), before.arrivals.end());
    std::sort(habits.arrivals.begin(), habits.arrivals.end());
    habits.arrivals.erase(std::unique(habits.arrivals.begin(), habits.arrivals.end()), habits.arrivals.end());
    // With no arrival since, the earlier last change replaces the current one, even if that is
    // later. With arrivals since, the later of the two stands: 300 now and 100 before gives 300.
    if (!changedSince && before.lastChange)
        habits.lastChange = before.lastChange;
    else if (before.lastChange && habits.lastChange)
        habits.lastChange = std::max(*habits.lastChange, *before.lastChange);
    else if (!habits.lastChange)
        habits.lastChange = before.lastChange;
    // A finished mark from a read made since is newer than the earlier one and stays.
    if (!readSince)
        habits.finished = before.finished;
}

Text HabitFile()
{
    return DataFolder() + Utf8ToAnsi(kFileNameUtf8);
}

HabitStore::HabitStore(std::string path, FileSystem& files) : m_path(std::move(path)), m_files(files) {}

std::optional<LearntHabits> HabitStore::Read(WallTime now) const
{
    // An empty result means the file gave nothing to parse; a file that was read but holds no
    // books gives an empty map instead.
    const FileSystem::ReadResult file = m_files.ReadFileTail(m_path, kLargestRead);
    if (file.status != FileSystem::ReadResult::Status::Ok)
        return std::nullopt;
    return ParseHabits(file.bytes, now);
}

bool HabitStore::Write(const LearntHabits& ours, WallTime now)
{
    // Held until the return, so that reading, merging and replacing are one step for other copies
    // that take the same lock.
    const auto lock = m_files.LockFolder(NativeParentFolder(m_path));
    if (!lock) {
        qCWarning(lcStore) << "the books' habits could not be written: the data folder could not be locked";
        return false;
    }
    // Read under the lock: a second copy of the program may have written its own.
    const FileSystem::ReadResult file = m_files.ReadFileTail(m_path, kLargestRead);
    // Going on would replace the file with the caller's books alone and lose the rest.
    if (file.status == FileSystem::ReadResult::Status::Failed) {
        qCWarning(lcStore) << "the books' habits could not be written: the file could not be read";
        return false;
    }
    LearntHabits books;
    if (file.status == FileSystem::ReadResult::Status::Ok) {
        books = ParseHabits(file.bytes, now);
        std::erase_if(books, [&](const auto& book) { return !StillRecent(book.second, now); });
    }
    // A caller's book replaces the file's entry whole, without merging, and after the pruning
    // above, so it is written even if it last changed over a month ago.
    for (const auto& [title, habits] : ours)
        books.insert_or_assign(title, habits);
    if (!m_files.ReplaceFile(m_path, HabitText(books, now))) {
        qCWarning(lcStore) << "the books' habits could not be written";
        return false;
    }
    return true;
}

} // namespace qw
