/*
 * Stores the found changes as a text file with one JSON object per line, oldest first. Reading
 * parses the whole file and passes over lines that are not entries; adding and confirming read it,
 * change the list in memory and replace the file as a whole. Both do so under a lock on the
 * containing folder, so that copies of the program do not overwrite each other's entries.
 */
#include "watch/UpdateHistory.h"

#include "storage/NativePath.h"
#include "storage/ProgramPaths.h"
#include "storage/StoreLog.h"
#include "text/CodePage.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>

namespace qw {
namespace {

constexpr char kFileNameUtf8[] = "更新记录.jsonl";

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
    // Qt::ISODate writes whole seconds, so a time read back has lost its milliseconds.
    return time.toString(Qt::ISODate);
}

// Turns one line into an entry, or nothing if it is malformed. The found time, title and chapter
// are required; the other fields may be missing or null, but a value of the wrong type rejects the
// whole line.
std::optional<HistoryEntry> EntryOf(std::string_view line)
{
    QJsonParseError error;
    // fromRawData does not copy the bytes, which is enough here because parsing ends while the
    // line is still valid.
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
    for (auto [key, field] : {std::pair{"time", &entry.time}, std::pair{"address", &entry.address}}) {
        const QJsonValue value = object.value(QLatin1String(key));
        if (!value.isString() && !value.isUndefined() && !value.isNull())
            return std::nullopt;
        *field = value.toString();
    }
    // Missing or null means not yet confirmed. A value that is present but is no valid time
    // rejects the line, so a damaged confirmation is not taken for an open change.
    const QJsonValue confirmed = object.value(QLatin1String("confirmed"));
    if (!confirmed.isNull() && !confirmed.isUndefined()) {
        entry.confirmed = TimeOf(confirmed);
        if (!entry.confirmed)
            return std::nullopt;
    }
    return entry;
}

} // namespace

std::vector<HistoryEntry> ParseHistory(std::string_view bytes)
{
    std::vector<HistoryEntry> entries;
    int number = 0;
    while (!bytes.empty()) {
        // Without a final newline, find gives npos and the rest of the bytes is the last line:
        // "a\nb" yields "a", then "b".
        const std::size_t end = bytes.find('\n');
        std::string_view line = bytes.substr(0, end);
        bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
        // Blank lines are counted too, so the number in the warning matches the line in the file.
        ++number;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.find_first_not_of(" \t") == std::string_view::npos)
            continue;
        if (std::optional<HistoryEntry> entry = EntryOf(line))
            entries.push_back(std::move(*entry));
        else
            qCWarning(lcStore) << "skipped line" << number << "of the history: not an entry";
    }
    return entries;
}

// The inverse of ParseHistory: an unconfirmed entry is written with a null, which EntryOf reads
// back as no confirmation.
std::string HistoryText(const std::vector<HistoryEntry>& entries)
{
    std::string text;
    for (const HistoryEntry& entry : entries) {
        const QJsonObject object{
            {QLatin1String("found"), IsoText(entry.found)},
            {QLatin1String("title"), entry.title},
            {QLatin1String("chapter"), entry.chapter},
            {QLatin1String("time"), entry.time},
            {QLatin1String("address"), entry.address},
            {QLatin1String("confirmed"), entry.confirmed ? QJsonValue(IsoText(*entry.confirmed)) : QJsonValue()},
        };
        // Compact JSON has no line breaks of its own and escapes those inside strings, so an entry
        // stays on one line whatever its title holds.
        text += QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
        text += '\n';
    }
    return text;
}

Text HistoryFile()
{
    return DataFolder() + Utf8ToAnsi(kFileNameUtf8);
}

UpdateHistory::UpdateHistory(std::string path, FileSystem& files) : m_path(std::move(path)), m_files(files) {}

// Takes no lock, and gives an empty list both for a missing file and for one that cannot be read.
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
    const auto lock = m_files.LockFolder(NativeParentFolder(m_path));
    // Read under the lock: a second copy of the program may have added its own.
    const FileSystem::ReadResult file = m_files.ReadFile(m_path);
    added.entries =
        file.status == FileSystem::ReadResult::Status::Ok ? ParseHistory(file.bytes) : std::vector<HistoryEntry>();
    // Only the newest entry of the same title counts. If that is chapter 12 and unconfirmed,
    // finding 12 again adds nothing; if it is confirmed, or is chapter 13, then 12 becomes a new
    // entry.
    for (auto earlier = added.entries.rbegin(); earlier != added.entries.rend(); ++earlier) {
        if (earlier->title != entry.title)
            continue;
        if (earlier->chapter == entry.chapter && !earlier->confirmed)
            return added; // found again after a restart, still waiting for OK
        break;
    }
    added.isNew = true;
    added.entries.push_back(entry);
    // Entries are appended at the end, so the surplus is cut from the front, where the oldest are.
    if (added.entries.size() > kKeptEntries)
        added.entries.erase(added.entries.begin(), added.entries.end() - kKeptEntries);
    // An unreadable file is never replaced: that would lose what it holds.
    added.written = lock && file.status != FileSystem::ReadResult::Status::Failed &&
                    m_files.ReplaceFile(m_path, HistoryText(added.entries));
    if (!added.written)
        qCWarning(lcStore) << "the history could not be written";
    // Runs before the lock goes out of scope, and also when the history was not written; the list
    // it gets includes the new entry.
    if (whileLocked)
        whileLocked(added.entries);
    return added;
}

bool UpdateHistory::Confirm(const QString& title, const QString& chapter, const QDateTime& when)
{
    const auto lock = m_files.LockFolder(NativeParentFolder(m_path));
    // Without the lock, replacing the file could wipe out an entry another copy has just added.
    if (!lock)
        return false;
    const FileSystem::ReadResult file = m_files.ReadFile(m_path);
    if (file.status != FileSystem::ReadResult::Status::Ok)
        return false;
    std::vector<HistoryEntry> entries = ParseHistory(file.bytes);
    // Searches from the newest back and marks one entry, passing over matches already confirmed.
    // True means that the mark reached the file; with no open match the file is left as it was.
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
        if (entry->title != title || entry->chapter != chapter || entry->confirmed)
            continue;
        entry->confirmed = when;
        if (m_files.ReplaceFile(m_path, HistoryText(entries)))
            return true;
        qCWarning(lcStore) << "the history could not be written";
        return false;
    }
    return false;
}

} // namespace qw
