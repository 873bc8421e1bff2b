#include "watch/ChangeWatch.h"

#include "resources/BuiltInTune.h"
#include "storage/NativePath.h"
#include "storage/ProfileText.h"
#include "storage/ProgramConfig.h"
#include "storage/ProgramPaths.h"
#include "text/CodePage.h"

#include <algorithm>
#include <set>

namespace qw {
namespace {

constexpr TextView kSection = "\xB6\xD4\xB1\xC8\xB8\xFC\xD0\xC2"; // 对比更新
// Books moved over from another reader, whose chapter there stands as confirmed until their
// first read here: title -> "1".
constexpr TextView kImportedSection = "\xB5\xBC\xC8\xEB\xB4\xFD\xBA\xCB"; // 导入待核
constexpr TextView kStoreName = "Quillmark.ini";
constexpr TextView kTuneName = "\xCC\xE1\xCA\xBE\xD2\xF4\xC0\xD6.mp3"; // 提示音乐.mp3
constexpr TextView kAlertBefore = "\xC4\xFA\xB5\xC4\xD0\xA1\xCB\xB5:"; // 您的小说:
constexpr TextView kAlertAfter =
    "\xD2\xD1\xB8\xFC\xD0\xC2,\xC7\xEB\xC8\xB7\xC8\xCF\xB2\xA2\xB9\xD8\xB1\xD5\xD2\xF4\xC0\xD6"; // 已更新,请确认并关闭音乐
constexpr TextView kAlertTitle = "\xB8\xFC\xD0\xC2\xCC\xE1\xCA\xBE";                             // 更新提示

// The chapter without its blanks: ASCII ones, the no-break space and the full-width space.
std::string WithoutBlanks(TextView gbk)
{
    std::string utf8 = AnsiToUtf8(gbk);
    std::string kept;
    kept.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const std::string_view rest = std::string_view(utf8).substr(i);
        if (rest[0] == ' ' || rest[0] == '\t') {
            ++i;
        } else if (rest.starts_with("\xC2\xA0")) {
            i += 2;
        } else if (rest.starts_with("\xE3\x80\x80")) {
            i += 3;
        } else {
            kept += rest[0];
            ++i;
        }
    }
    return kept;
}

} // namespace

bool SameApartFromBlanks(TextView a, TextView b)
{
    return WithoutBlanks(a) == WithoutBlanks(b);
}

ChangeWatch::ChangeWatch(BookTable& list, PeriodicTimer& timer, Prompt& prompt, TunePlayer& player, FileSystem& files)
    : m_list(list), m_timer(timer), m_prompt(prompt), m_player(player), m_files(files)
{
}

int ChangeWatch::CheckPeriodMs()
{
    return qw::CheckPeriodMs();
}

Text ChangeWatch::ComparisonStorePath()
{
    return DataFolder() + Text(kStoreName);
}

Text ChangeWatch::AlertTunePath()
{
    return DataFolder() + Text(kTuneName);
}

ChangeWatch::Paths ChangeWatch::CurrentPaths()
{
    const Text folder = DataFolder();
    return {NativePath(folder + Text(kStoreName)), NativePath(folder + Text(kTuneName))};
}

const ChangeWatch::Paths& ChangeWatch::TickPaths()
{
    if (!m_paths || ++m_ticksOnPaths >= kPathsTicks) {
        m_paths = CurrentPaths();
        m_ticksOnPaths = 0;
    }
    return *m_paths;
}

ProfileFile& ChangeWatch::Store(const std::string& path)
{
    // The parsed store is kept while the path stays the same.
    if (!m_store || m_store->Path() != path)
        m_store.emplace(path, m_files);
    return *m_store;
}

bool ChangeWatch::HasBookChanged(TextView title, TextView current)
{
    const Paths paths = CurrentPaths();
    Store(paths.store).Refresh();
    return HasBookChanged(title, current, paths);
}

bool ChangeWatch::HasBookChanged(TextView title, TextView current, const Paths& paths,
                                 std::vector<ProfileEntry>* firstSights)
{
    // An empty title has no key of its own, and an empty chapter means the page check
    // failed: neither may alert, nor overwrite what the reader confirmed.
    if (title.empty() || current.empty())
        return false;
    ProfileFile& store = Store(paths.store);
    const Text stored = store.ReadRefreshed(kSection, title).value_or(Text());
    if (stored.empty()) {
        // First sight: remembered without an alert.
        if (firstSights)
            firstSights->push_back({Text(title), Text(current)});
        else
            store.Write(kSection, title, current);
        return false;
    }
    // A book moved over from another reader: its first read here confirms that reader's
    // chapter silently when only blanks tell them apart, in the form the site gives.
    if (const auto imported = store.ReadRefreshed(kImportedSection, title); imported && !imported->empty()) {
        store.Write(kImportedSection, title, "");
        if (stored != current && SameApartFromBlanks(stored, current)) {
            store.Write(kSection, title, current);
            return false;
        }
    }
    if (stored == current)
        return false;
    if (!m_files.IsFile(paths.tune)) // a tune of the reader's own is never replaced
        m_files.ReplaceFile(paths.tune, BuiltInTune());
    return true;
}

void ChangeWatch::OnCheckTimer()
{
    const int rows = m_list.RowCount();
    const Paths paths = TickPaths();
    // The store is checked against the disk once per tick, not once per book.
    Store(paths.store).Refresh();
    // Nothing the comparison depends on changed since a tick that found nothing: a day at
    // rest costs a stamp a tick instead of reading every row.
    const std::optional<std::uint64_t> revision = m_list.Revision();
    const std::optional<FileSystem::Stamp> stamp = Store(paths.store).ReadStamp();
    const std::optional<Settled> now =
        revision && stamp ? std::optional(Settled{*revision, *stamp, paths}) : std::nullopt;
    if (now && m_settled == now)
        return;
    m_settled.reset();
    bool settled = true;
    std::vector<ProfileEntry> firstSights;
    // Only the first row of a title is watched: a later one would share its confirmed chapter.
    std::set<Text> titles;
    for (int row = 0; row < rows; ++row) {
        const Text rowTitle = m_list.CellText(row, BookTable::TitleColumn);
        if (!titles.insert(FoldProfileName(rowTitle)).second)
            continue;
        if (!HasBookChanged(rowTitle, m_list.CellText(row, BookTable::ChapterColumn), paths, &firstSights))
            continue;
        settled = false;
        // Everything seen so far is on disk before a box may keep the tick waiting.
        WriteFirstSights(paths, firstSights);
        // What the box names is what OK confirms: the rows may change while it is open,
        // as checks go on in the background.
        const Text title = m_list.CellText(row, BookTable::TitleColumn);
        const Text chapter = m_list.CellText(row, BookTable::ChapterColumn);
        if (const auto told = m_notified.find(title); told == m_notified.end() || told->second.chapter != chapter) {
            FoundChapter& change = m_notified[title];
            change = {title, chapter, m_list.CellText(row, BookTable::TimeColumn),
                      m_addressOfRow ? m_addressOfRow(row) : Text()};
            for (Notifier* notifier : m_notifiers)
                notifier->ChangeFound(change);
        }
        m_player.Play(paths.tune, 1);
        m_timer.SetPeriod(0);
        const Text text = Text(kAlertBefore) + title + Text(kAlertAfter);
        const int result = m_prompt.Ask(text, Prompt::kStyleOkCancel, kAlertTitle, kAlertTimeoutMs);
        if (result == Prompt::kOk) {
            m_player.Play(paths.tune, 0);
            Store(paths.store).Write(kSection, title, chapter);
            if (const auto told = m_notified.find(title); told != m_notified.end()) {
                const FoundChapter confirmed = std::move(told->second);
                m_notified.erase(told);
                for (Notifier* notifier : m_notifiers)
                    notifier->ChangeConfirmed(confirmed);
            }
        }
        m_timer.SetPeriod(CheckPeriodMs());
        Store(paths.store).Refresh(); // the box may have been open a while
    }
    // First sights written now are looked at again by the next tick, in case the write failed.
    if (settled && firstSights.empty() && now)
        m_settled = now;
    WriteFirstSights(paths, firstSights);
}

bool ChangeWatch::WriteImportedChapters(std::span<const ProfileEntry> chapters, FileSystem& files)
{
    ProfileFile store(NativePath(ComparisonStorePath()), files);
    std::vector<ProfileEntry> marks;
    marks.reserve(chapters.size());
    for (const ProfileEntry& chapter : chapters)
        marks.push_back({chapter.key, "1"});
    return store.WriteEntries(kSection, chapters) && store.WriteEntries(kImportedSection, marks);
}

void ChangeWatch::WriteFirstSights(const Paths& paths, std::vector<ProfileEntry>& firstSights)
{
    // A failed write leaves them absent on disk: the next tick sees them for the first time again.
    if (!firstSights.empty())
        Store(paths.store).WriteEntries(kSection, firstSights);
    firstSights.clear();
}

} // namespace qw
