/*
 * Parses and rewrites the history file as a list of lines, each holding its raw bytes and, if they
 * parse, the entry in them. Changes are made to that list and the whole file is written back from
 * the bytes, which is how lines that are no entry survive. Add and Confirm both take the folder
 * lock, read the file afresh, change the list and replace the file; Read only parses and takes no
 * lock. Nothing of the file is cached between calls.
 */
#include "report/UpdateHistory.h"

#include "storage/NativePath.h"
#include "storage/ProgramPaths.h"
#include "storage/StoreLog.h"
#include "text/CodePage.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>

#include <algorithm>

namespace qw {
namespace {

constexpr char kFileNameUtf8[] = "更新记录.jsonl";

// Absent both for a value that is not a string and for a string that is no ISO date; EntryOf then
// rejects the whole line.
std::optional<QDateTime> TimeOf(const QJsonValue& value)
{
    if (!value.isString())
        return std::nullopt;
    const QDateTime time = QDateTime::fromString(value.toString(), Qt::ISODate);
    if (!time.isValid())
        return std::nullopt;
    return time;
}

/// ISO 8601 with the offset the time was taken in ("Z" for UTC).
QString IsoText(const QDateTime& time)
{
    return time.toString(Qt::ISODate);
}

// Strict on purpose of keeping data: one field of the wrong type makes the whole line no entry, so
// it is carried along as bytes and not rewritten with a part missing.
std::optional<HistoryEntry> EntryOf(std::string_view line)
{
    QJsonParseError error;
    // fromRawData wraps the line's bytes without copying them, so they must stay alive until the
    // parse is done.
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray::fromRawData(line.data(), static_cast<qsizetype>(line.size())), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const std::optional<QDateTime> found = TimeOf(object.value(QLatin1String("found")));
    const QJsonValue title = object.value(QLatin1String("title"));
    const QJsonValue chapter = object.value(QLatin1String("chapter"));
    if (!found || !title.isString() || !chapter.isString())
        return std::nullopt;
    HistoryEntry entry{*found, title.toString(), chapter.toString(), {}, {}, std::nullopt};
    // These two may be missing or null and are then empty; a number or an object in their place
    // rejects the line.
    for (auto [key, field] : {std::pair{"time", &entry.time}, std::pair{"address", &entry.address}}) {
        const QJsonValue value = object.value(QLatin1String(key));
        if (!value.isString() && !value.isUndefined() && !value.isNull())
            return std::nullopt;
        *field = value.toString();
    }
    // Null or missing means not confirmed yet. A value that is there but unreadable rejects the
    // line, since taking it for unconfirmed would let Add treat the chapter as still waiting.
    const QJsonValue confirmed = object.value(QLatin1String("confirmed"));
    if (!confirmed.isNull() && !confirmed.isUndefined()) {
        entry.confirmed = TimeOf(confirmed);
        if (!entry.confirmed)
            return std::nullopt;
    }
    return entry;
}

} // namespace

// A line feed ends a line and does not start another: "a\nb\n" gives two lines, "a\n\nb" three
// with a blank one between. A last line without a line feed counts as well.
std::vector<HistoryLine> HistoryLines(std::string_view bytes)
{
    std::vector<HistoryLine> lines;
    while (!bytes.empty()) {
        const std::size_t end = bytes.find('\n');
        const std::string_view line = bytes.substr(0, end);
        bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
        std::string_view json = line;
        // The carriage return is cut only from what is parsed; the stored bytes keep it, so the
        // line is written back unchanged.
        if (!json.empty() && json.back() == '\r')
            json.remove_suffix(1);
        lines.push_back({std::string(line), EntryOf(json)});
    }
    return lines;
}

std::vector<HistoryEntry> ParseHistory(std::string_view bytes)
{
    std::vector<HistoryEntry> entries;
    int number = 0;
    int skipped = 0;
    int firstSkipped = 0;
    for (HistoryLine& line : HistoryLines(bytes)) {
        ++number;
        if (line.entry) {
            entries.push_back(std::move(*line.entry));
        } else if (line.bytes.find_first_not_of(" \t\r") != std::string::npos) {
            firstSkipped = skipped++ == 0 ? number : firstSkipped;
        }
    }
    // One line for all of them: a file of notes would otherwise flood the log.
    if (skipped > 0)
        qCWarning(lcStore) << "skipped" << skipped << "lines of the history, the first line" << firstSkipped
                           << ": not entries";
    return entries;
}

// Compact JSON escapes line breaks inside strings, so an entry takes exactly one line whatever its
// title holds. A missing confirmation is written as null, which EntryOf reads back as absent.
std::string HistoryLineText(const HistoryEntry& entry)
{
    const QJsonObject object{
        {QLatin1String("found"), IsoText(entry.found)},
        {QLatin1String("title"), entry.title},
        {QLatin1String("chapter"), entry.chapter},
        {QLatin1String("time"), entry.time},
        {QLatin1String("address"), entry.address},
        {QLatin1String("confirmed"), entry.confirmed ? QJsonValue(IsoText(*entry.confirmed)) : QJsonValue()},
    };
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

std::string HistoryText(const std::vector<HistoryEntry>& entries)
{
    std::string text;
    for (const HistoryEntry& entry : entries)
        text += HistoryLineText(entry) + '\n';
    return text;
}

namespace {

// Writes the bytes, not the entries, so whoever changes an entry must renew its bytes too. Each
// line gets a line feed, even a last one that had none in the file.
std::string LinesText(const std::vector<HistoryLine>& lines)
{
    std::string text;
    for (const HistoryLine& line : lines)
        text += line.bytes + '\n';
    return text;
}

std::vector<HistoryEntry> EntriesOf(const std::vector<HistoryLine>& lines)
{
    std::vector<HistoryEntry> entries;
    for (const HistoryLine& line : lines) {
        if (line.entry)
            entries.push_back(*line.entry);
    }
    return entries;
}

} // namespace

Text HistoryFile()
{
    return DataFolder() + Utf8ToAnsi(kFileNameUtf8);
}

UpdateHistory::UpdateHistory(std::string path, FileSystem& files) : m_path(std::move(path)), m_files(files) {}

// A missing file and a failed read look the same here; Add has to tell them apart, because it
// writes.
std::vector<HistoryEntry> UpdateHistory::Read() const
{
    const FileSystem::ReadResult file = m_files.ReadFile(m_path);
    if (file.status != FileSystem::ReadResult::Status::Ok)
        return {};
    return ParseHistory(file.bytes);
}

UpdateHistory::Added UpdateHistory::Add(const HistoryEntry& entry,
                                        const std::function<void(const std::vector<HistoryEntry>&)>& whileLocked)
{
    Added added;
    // Held until the function returns, so it also covers `whileLocked`. Without the lock the work
    // goes on, but nothing is written and `written` stays false.
    const auto lock = m_files.LockFolder(NativeParentFolder(m_path));
    // Read under the lock: a second copy of the program may have added its own.
    const FileSystem::ReadResult file = m_files.ReadFile(m_path);
    std::vector<HistoryLine> lines =
        file.status == FileSystem::ReadResult::Status::Ok ? HistoryLines(file.bytes) : std::vector<HistoryLine>();
    // Going from the newest back, only the first entry with this title decides. If chapter 5 is
    // waiting but chapter 6 was added after it, finding 5 again adds a new entry.
    for (auto earlier = lines.rbegin(); earlier != lines.rend(); ++earlier) {
        if (!earlier->entry || earlier->entry->title != entry.title)
            continue;
        if (earlier->entry->chapter == entry.chapter && !earlier->entry->confirmed) {
            added.entries = EntriesOf(lines);
            return added; // found again after a restart, still waiting for OK
        }
        break;
    }
    added.isNew = true;
    // A file that could not be read is not replaced: that would lose what it holds. Lines
    // that are no entry (a note, another program's) stay where they are.
    const bool unreadable = file.status == FileSystem::ReadResult::Status::Failed;
    lines.push_back({HistoryLineText(entry), entry});
    // The oldest entries go; a line that is no entry stays where it is, byte for byte.
    std::size_t entries = std::count_if(lines.begin(), lines.end(), [](const HistoryLine& l) { return l.entry; });
    // The new entry stands last, so it is never the one dropped. With 1,003 entries in the file
    // there are now 1,004, and the four oldest go.
    for (auto line = lines.begin(); line != lines.end() && entries > kKeptEntries;) {
        if (line->entry) {
            line = lines.erase(line);
            --entries;
        } else {
            ++line;
        }
    }
    added.entries = EntriesOf(lines);
    // The order matters: without the lock, or after a failed read, ReplaceFile is not reached. The
    // returned entries include the new one even when it was not written.
    added.written = lock && !unreadable && m_files.ReplaceFile(m_path, LinesText(lines));
    if (!added.written) {
        qCWarning(lcStore) << "the history could not be written";
        return added;
    }
    // What is made from the history (the feed) follows only what the history holds.
    if (whileLocked)
        whileLocked(added.entries);
    return added;
}

bool UpdateHistory::Confirm(const QString& title, const QString& chapter, const QDateTime& when)
{
    const auto lock = m_files.LockFolder(NativeParentFolder(m_path));
    if (!lock)
        return false;
    const FileSystem::ReadResult file = m_files.ReadFile(m_path);
    if (file.status != FileSystem::ReadResult::Status::Ok)
        return false;
    std::vector<HistoryLine> lines = HistoryLines(file.bytes);
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        std::optional<HistoryEntry>& entry = line->entry;
        // Entries already confirmed are passed over, so a second OK for the same chapter keeps the
        // first time and returns false unless an older unconfirmed one matches.
        if (!entry || entry->title != title || entry->chapter != chapter || entry->confirmed)
            continue;
        entry->confirmed = when;
        // LinesText writes the bytes, so without this line the new time would never reach the
        // file.
        line->bytes = HistoryLineText(*entry);
        if (m_files.ReplaceFile(m_path, LinesText(lines)))
            return true;
        qCWarning(lcStore) << "the history could not be written";
        return false;
    }
    return false;
}

} // namespace qw
