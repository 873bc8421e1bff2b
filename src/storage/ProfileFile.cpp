#include "storage/ProfileFile.h"

#include "storage/NativePath.h"
#include "storage/ProfileText.h"
#include "text/TextSearch.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace qw {
namespace {

struct ProfileLines
{
    std::vector<TextView> lines; // without their line breaks
    TextView lineBreak = "\r\n";
};

ProfileLines SplitLines(TextView content)
{
    ProfileLines result;
    const bool hasCrLf = content.find("\r\n") != TextView::npos;
    const bool hasLf = content.find('\n') != TextView::npos;
    bool lineEndsInCr = false;
    while (!content.empty()) {
        const std::size_t end = content.find('\n');
        TextView line = content.substr(0, end);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lineEndsInCr = lineEndsInCr || (!line.empty() && line.back() == '\r');
        result.lines.push_back(line);
        if (end == TextView::npos)
            break;
        content.remove_prefix(end + 1);
    }
    // A file of bare LFs keeps them, unless a line ends in a stray CR: a bare LF after it
    // would make a CR LF of the two, and the line would read differently after a write.
    if (!hasCrLf && hasLf && !lineEndsInCr)
        result.lineBreak = "\n";
    return result;
}

// The section name of a "[name]" line, or nothing for other lines.
std::optional<TextView> SectionName(TextView line)
{
    line = TrimBlanks(line);
    if (line.empty() || line.front() != '[')
        return std::nullopt;
    line.remove_prefix(1);
    const int close = FindText(line, "]");
    return TrimBlanks(close == -1 ? line : line.substr(0, static_cast<std::size_t>(close) - 1));
}

bool EndsInsideCharacter(TextView text)
{
    std::size_t at = 0;
    while (at < text.size())
        at += IsLeadByte(text[at]) ? 2 : 1;
    return at > text.size();
}

// Whether "[section]" reads back as `section`. Other names are refused by Write: a line
// break or "]" in one would cut the line, blanks at either end are dropped by readers, and
// a last lead byte would take the "]" as its second half.
bool FitsSectionLine(TextView section)
{
    return TrimBlanks(section) == section && section.find_first_of("\r\n") == TextView::npos &&
           FindText(section, "]") == -1 && !EndsInsideCharacter(section);
}

struct KeyLine
{
    Text key;
    TextView rawValue;
};

std::optional<KeyLine> ParseKeyLine(TextView line)
{
    const TextView trimmed = TrimBlanks(line);
    if (trimmed.empty() || trimmed.front() == ';')
        return std::nullopt;
    const std::size_t equals = trimmed.find('=');
    if (equals == TextView::npos)
        return std::nullopt;
    return KeyLine{DecodeProfileField(trimmed.substr(0, equals)), trimmed.substr(equals + 1)};
}

// Where a section's lines are, as indexes into the line list.
struct SectionSpan
{
    std::size_t header = 0;
    std::size_t end = 0; // one past its last line
};

std::optional<SectionSpan> FindSection(const std::vector<TextView>& lines, TextView section)
{
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto name = SectionName(lines[i]);
        if (!name || !SameProfileName(*name, section))
            continue;
        std::size_t end = i + 1;
        while (end < lines.size() && !SectionName(lines[end]))
            ++end;
        return SectionSpan{i, end};
    }
    return std::nullopt;
}

// The one walk over a profile text that every reader shares: which lines are sections and
// which are keys, and the names folded for lookup. The sink says whether a section counts
// (`Section` returns false for a repeated one, whose lines are then skipped) and keeps the
// first of each key name (`Entry`), as the Windows lookup does. Names are handed over, not
// copied: the walk costs no more than a reader's own loop would.
template <typename Sink> void WalkProfile(TextView content, Sink& sink)
{
    bool counts = false; // false before any section and in repeated ones
    for (const TextView line : SplitLines(content).lines) {
        if (const auto name = SectionName(line)) {
            counts = sink.Section(*name, FoldProfileName(*name));
            continue;
        }
        if (!counts)
            continue;
        if (auto entry = ParseKeyLine(line))
            sink.Entry(*entry, FoldProfileName(entry->key));
    }
}

} // namespace

// Every section and key of the file, found by their folded names.
struct ProfileFile::Snapshot
{
    FileSystem::Stamp stamp;
    std::unordered_map<Text, std::unordered_map<Text, Text>> sections;
};

std::optional<Text> ProfileSection::Value(TextView key) const
{
    for (const ProfileEntry& entry : entries) {
        if (SameProfileName(entry.key, key))
            return entry.value;
    }
    return std::nullopt;
}

std::vector<ProfileSection> ParseProfileSections(TextView content)
{
    // Folded names, looked up in constant time: a file of many sections or keys reads in
    // time linear in its size.
    struct Sink
    {
        std::vector<ProfileSection> sections;
        std::unordered_set<Text> seen;
        std::unordered_set<Text> keys; // of the current section

        bool Section(TextView name, Text&& folded)
        {
            if (!seen.insert(std::move(folded)).second)
                return false;
            sections.push_back(ProfileSection{Text(name), {}});
            keys.clear();
            return true;
        }
        void Entry(KeyLine& line, Text&& folded)
        {
            if (keys.insert(std::move(folded)).second)
                sections.back().entries.push_back(
                    {std::move(line.key), TextFromBytes(DecodeProfileField(line.rawValue))});
        }
    } sink;
    WalkProfile(content, sink);
    return std::move(sink.sections);
}

namespace {

std::shared_ptr<const ProfileFile::Snapshot> ParseSnapshot(TextView content, const FileSystem::Stamp& stamp)
{
    struct Sink
    {
        ProfileFile::Snapshot& snapshot;
        std::unordered_map<Text, Text>* keys = nullptr;

        bool Section(TextView, Text&& folded)
        {
            const auto [it, first] = snapshot.sections.try_emplace(std::move(folded));
            keys = first ? &it->second : nullptr;
            return first;
        }
        void Entry(const KeyLine& line, Text&& folded)
        {
            keys->try_emplace(std::move(folded), TextFromBytes(DecodeProfileField(line.rawValue)));
        }
    };
    auto snapshot = std::make_shared<ProfileFile::Snapshot>();
    snapshot->stamp = stamp;
    Sink sink{*snapshot};
    WalkProfile(content, sink);
    return snapshot;
}

} // namespace

ProfileFile::ProfileFile(std::string path, FileSystem& files) : m_path(std::move(path)), m_files(files) {}

void ProfileFile::Refresh() const
{
    const std::optional<FileSystem::Stamp> stamp = m_files.StampOf(m_path);
    if (!stamp) {
        m_snapshot.reset();
        return;
    }
    if (m_snapshot && m_snapshot->stamp == *stamp)
        return;
    const FileSystem::ReadResult file = m_files.ReadFile(m_path);
    if (file.status != FileSystem::ReadResult::Status::Ok) {
        m_snapshot.reset();
        return;
    }
    m_snapshot = ParseSnapshot(file.bytes, *stamp);
}

std::optional<FileSystem::Stamp> ProfileFile::ReadStamp() const
{
    return m_snapshot ? std::optional(m_snapshot->stamp) : std::nullopt;
}

std::optional<Text> ProfileFile::Read(TextView section, TextView key) const
{
    Refresh();
    return ReadRefreshed(section, key);
}

std::optional<Text> ProfileFile::ReadRefreshed(TextView section, TextView key) const
{
    if (!m_snapshot)
        return std::nullopt;
    const auto names = m_snapshot->sections.find(FoldProfileName(section));
    if (names == m_snapshot->sections.end())
        return std::nullopt;
    const auto value = names->second.find(FoldProfileName(key));
    if (value == names->second.end())
        return std::nullopt;
    return value->second;
}

bool ProfileFile::Write(TextView section, TextView key, TextView value)
{
    const ProfileEntry entry{Text(key), Text(value)};
    return WriteEntries(section, std::span(&entry, 1));
}

bool ProfileFile::WriteEntries(TextView section, std::span<const ProfileEntry> entries)
{
    if (!FitsSectionLine(section))
        return false;
    if (entries.empty())
        return true;
    const auto lock = m_files.LockFolder(NativeParentFolder(m_path));
    if (!lock)
        return false;
    // Read again under the lock: another copy of the program may have written meanwhile.
    const FileSystem::ReadResult file = m_files.ReadFile(m_path);
    if (file.status == FileSystem::ReadResult::Status::Failed)
        return false; // replacing a file we cannot read would lose its entries
    ProfileLines content = SplitLines(file.bytes);
    std::vector<TextView>& lines = content.lines;

    Text sectionLine(1, '[');
    sectionLine.append(section).push_back(']');
    std::vector<Text> entryLines; // the lines point into these
    entryLines.reserve(entries.size());
    // One pass over the section, then one look-up a key: a shelf's thousands of keys at once
    // cost no more than reading the file.
    std::optional<SectionSpan> span = FindSection(lines, section);
    if (!span) {
        lines.push_back(sectionLine);
        span = SectionSpan{lines.size() - 1, lines.size()};
    }
    std::unordered_map<Text, std::size_t> keyLines; // the first line of each key in the section
    std::size_t insertAt = span->header + 1;        // after its last line that is not blank
    for (std::size_t i = span->header + 1; i < span->end; ++i) {
        if (const auto parsed = ParseKeyLine(lines[i]))
            keyLines.try_emplace(FoldProfileName(parsed->key), i);
        if (!TrimBlanks(lines[i]).empty())
            insertAt = i + 1;
    }
    std::vector<TextView> added;
    std::unordered_map<Text, std::size_t> addedKeys;
    for (const ProfileEntry& entry : entries) {
        const Text& entryLine =
            entryLines.emplace_back(EncodeProfileKey(entry.key) + "=" + EncodeProfileValue(entry.value));
        Text folded = FoldProfileName(entry.key);
        if (const auto found = keyLines.find(folded); found != keyLines.end())
            lines[found->second] = entryLine;
        else if (const auto again = addedKeys.find(folded); again != addedKeys.end())
            added[again->second] = entryLine;
        else {
            addedKeys.emplace(std::move(folded), added.size());
            added.push_back(entryLine);
        }
    }
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insertAt), added.begin(), added.end());

    Text bytes;
    for (const TextView line : lines) {
        bytes.append(line);
        bytes.append(content.lineBreak);
    }
    if (!m_files.ReplaceFile(m_path, bytes)) {
        // The file on disk is unchanged: later reads answer from it, so a failed write of
        // one key never makes every other key read as absent.
        const std::optional<FileSystem::Stamp> stamp = m_files.StampOf(m_path);
        m_snapshot =
            stamp && file.status == FileSystem::ReadResult::Status::Ok ? ParseSnapshot(file.bytes, *stamp) : nullptr;
        return false;
    }
    // Still under the lock, so the stamp belongs to these bytes.
    const std::optional<FileSystem::Stamp> stamp = m_files.StampOf(m_path);
    m_snapshot = stamp ? ParseSnapshot(bytes, *stamp) : nullptr;
    return true;
}

} // namespace qw
