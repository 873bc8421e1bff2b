/*
 * Brings a shelf file into the watch list and counts what happened to each book. ImportShelf reads
 * the file, drops repeated addresses, merges the book sources, and then plans every addition in
 * memory before it touches the list. Settings and chapter records are written first and the list
 * lines last, and the outcome of each line decides the final counts. The cancel flag is looked at
 * between steps up to the first of these writes, not after it. ShelfImportSummary turns the
 * collected result into the text shown to the user.
 */
#include "shelf/ShelfImport.h"

#include "read/BookSourceFile.h"
#include "shelf/ShelfFile.h"
#include "shelf/ShelfLog.h"
#include "storage/NativePath.h"
#include "storage/ProfileFile.h"
#include "storage/ProfileText.h"
#include "text/CodePage.h"
#include "text/ShownText.h"
#include "watch/BookSettings.h"
#include "watch/ChangeWatch.h"
#include "watch/WatchList.h"

#include <set>
#include <unordered_map>

namespace qw {
namespace {

constexpr int kProgressEvery = 250;

// A book the import will add, with what goes beside its line.
struct PlannedBook
{
    WatchedBook line;
    BookSetting setting;
    Text chapter; ///< the reader's last seen, as a row would show it (GBK)
};

// Relaxed order is enough, as the flag only asks the import to stop and no other data is handed
// over through it.
bool Cancelled(const ShelfImportHooks& hooks)
{
    return hooks.cancel && hooks.cancel->load(std::memory_order_relaxed);
}

// The entries of a shelf whose address came more than once: each address once, where it
// first stood, with its last entry (a restore lets the last one win).
std::vector<ShelfBook> WithoutRepeats(std::vector<ShelfBook> books, ShelfImport& result)
{
    std::vector<ShelfBook> kept;
    kept.reserve(books.size());
    std::unordered_map<std::string, std::size_t> byAddress;
    for (ShelfBook& book : books) {
        if (book.hasBookUrl) {
            // The map holds each address's place in kept. For addresses A, B, A the third entry
            // overwrites place 0, which leaves A, B and one repeat counted. Books without an
            // address are never treated as repeats.
            const auto [at, fresh] = byAddress.emplace(book.bookUrl, kept.size());
            if (!fresh) {
                kept[at->second] = std::move(book);
                ++result.repeatedAddresses;
                continue;
            }
        }
        kept.push_back(std::move(book));
    }
    std::map<std::pair<std::string, std::string>, int> names;
    for (const ShelfBook& book : kept) {
        // Comparing with exactly 2 counts a group once, when its second book turns up; a third
        // book of the same name and author adds nothing.
        if (book.hasBookUrl && !book.name.empty() && ++names[{book.name, book.author}] == 2)
            ++result.repeatedNames;
    }
    return kept;
}

// Each id is a single bit, so a book in group 5 gets the names of shelves 1 and 4, in the order
// the file lists them.
std::vector<std::string> GroupNames(std::int64_t bits, const std::vector<std::pair<std::int64_t, std::string>>& groups)
{
    std::vector<std::string> names;
    for (const auto& [id, name] : groups) {
        if ((bits & id) != 0 && !name.empty())
            names.push_back(ShownUtf8(name));
    }
    return names;
}

// A failure here is only recorded in sourcesError; the caller goes on to import the books.
void MergeSources(FileSystem& files, const ShelfFile& shelf, ShelfImport& result)
{
    result.sourcesError = shelf.sourcesRefused;
    if (!shelf.sources)
        return;
    result.sourcesInFile = true;
    if (shelf.sources->find_first_not_of(" \t\r\n") == std::string::npos)
        return; // an early backup's empty table
    const SourceImport merged = ImportBookSourcesText(files, *shelf.sources);
    if (!merged.error.empty()) {
        result.sourcesError = merged.error;
        return;
    }
    result.sourcesMerged = merged.imported;
    result.sourcesRunnable = merged.runnable;
}

} // namespace

ShelfImport ImportShelf(FileSystem& files, const std::string& nativePath, const ShelfImportHooks& hooks)
{
    ShelfImport result;
    ShelfFile shelf = ReadShelfFile(files, nativePath);
    if (!shelf.error.empty()) {
        result.error = shelf.error;
        return result;
    }
    result.read = static_cast<int>(shelf.books.size());
    const std::vector<ShelfBook> books = WithoutRepeats(std::move(shelf.books), result);
    // Stopping here leaves nothing written. From the next check on, the sources have already been
    // merged and stay merged.
    if (Cancelled(hooks))
        return result;
    MergeSources(files, shelf, result);
    if (Cancelled(hooks))
        return result;

    std::set<Text> titles;
    std::set<Text> addresses;
    // Titles are compared in folded form, addresses exactly as listed. A list that gives no value
    // counts as empty here; AddBooksToWatchList still has its own say on each line.
    for (const WatchedBook& listed : ReReadWatchList(files).value_or(std::vector<WatchedBook>())) {
        if (!listed.title.empty())
            titles.insert(FoldProfileName(listed.title));
        addresses.insert(listed.address);
    }
    std::vector<PlannedBook> planned;
    int unnamed = 0;
    for (std::size_t i = 0; i < books.size(); ++i) {
        // Reports at every 250th book and once more after the loop: 600 books give 0, 250, 500 and
        // then 600.
        if (hooks.progress && i % kProgressEvery == 0)
            hooks.progress(static_cast<int>(i), static_cast<int>(books.size()));
        if (Cancelled(hooks))
            return result;
        const ShelfBook& book = books[i];
        BookAddress split = SplitBookAddress(book.bookUrl);
        if (const std::string reason = SkipReason(book, split); !reason.empty()) {
            ++result.skipped[reason];
            continue;
        }
        const Text address = Utf8ToAnsi(split.address);
        std::string title = FitTitle(book.name);
        // The number goes up with each nameless book, because two equal titles would make the
        // second count as already listed.
        if (title.empty())
            title = "未命名 " + std::to_string(++unnamed);
        const Text titleText = Utf8ToAnsi(title);
        // A match on either one is enough, since a title names the chapter record and an address
        // names the settings.
        if (addresses.contains(address) || titles.contains(FoldProfileName(titleText))) {
            ++result.already;
            continue;
        }
        // Added at once, so a later book in the same file with the same title is caught as well,
        // although its address differs.
        addresses.insert(address);
        titles.insert(FoldProfileName(titleText));
        if (title != book.name)
            result.renamed.emplace_back(ShownUtf8(book.name), title);
        PlannedBook plan{{titleText, address}, {}, ShownText(Utf8ToAnsi(book.latestChapter))};
        plan.setting.origin = book.origin;
        plan.setting.paused = !book.canUpdate;
        plan.setting.groups = GroupNames(book.group, shelf.groups);
        plan.setting.charset = std::move(split.charset);
        plan.setting.headers = std::move(split.headers);
        planned.push_back(std::move(plan));
    }
    if (hooks.progress)
        hooks.progress(static_cast<int>(books.size()), static_cast<int>(books.size()));
    if (planned.empty() || Cancelled(hooks))
        return result;

    // What goes beside the lines is written before them: a line the watch sees at once
    // already has its source, its pause and its confirmed chapter.
    const bool settingsWritten = ChangeBookSettings(
        [&](BookSettings& settings) {
            for (const PlannedBook& plan : planned) {
                // Settings are keyed by address, so an entry left there from earlier would attach
                // itself to the new book unless it is erased.
                if (plan.setting.Empty())
                    settings.erase(plan.line.address);
                else
                    settings[plan.line.address] = plan.setting;
            }
        },
        files);
    if (!settingsWritten)
        result.writeError = "无法写入书籍设置.json：书源、暂停和分组没有保存";
    std::vector<ProfileEntry> chapters;
    for (const PlannedBook& plan : planned) {
        // An empty or all-blank chapter gets no record, as it says nothing about what has been
        // read.
        if (plan.chapter.find_first_not_of(" ") != Text::npos)
            chapters.push_back({plan.line.title, plan.chapter});
    }
    if (!chapters.empty() && !ChangeWatch::WriteImportedChapters(chapters, files))
        result.writeError = "无法写入对比记录：首次检查可能会提醒已读过的章节";
    std::vector<WatchedBook> lines;
    lines.reserve(planned.size());
    for (const PlannedBook& plan : planned)
        lines.push_back(plan.line);
    // The loop below takes added[i] as the outcome of planned[i], so the lines must be passed in
    // the order of planned.
    const std::vector<AddBookResult> added = AddBooksToWatchList(lines, files);

    // Loaded after the merge, so that sources from this very backup count too.
    const BookSources sources = LoadBookSourcesFrom(files, NativePath(BookSourcesFile()));
    for (std::size_t i = 0; i < planned.size(); ++i) {
        switch (added[i]) {
        case AddBookResult::Added: {
            ++result.added;
            result.paused += planned[i].setting.paused ? 1 : 0;
            const BookSource* source =
                planned[i].setting.origin.empty() ? nullptr : sources.ByUrl(planned[i].setting.origin);
            // Only books that were really added are counted, and only if their source is known and
            // can run; a null source counts as 0.
            result.booksWithSource += source && source->CanRun() ? 1 : 0;
            break;
        }
        case AddBookResult::NameListed:
        case AddBookResult::AddressListed:
            ++result.already; // listed meanwhile by another copy or an editor
            break;
        case AddBookResult::ListNotText:
            result.writeError = "小说配置不是可读的文本，没有改动它";
            break;
        default:
            result.writeError = "无法写入小说配置";
            break;
        }
    }
    qCInfo(lcShelf) << "shelf imported:" << result.added << "added," << result.already << "already listed";
    return result;
}

// An error means that no shelf was read, so it replaces the whole report. A write error is
// appended near the end instead, because the counts still hold.
std::string ShelfImportSummary(const ShelfImport& result)
{
    if (!result.error.empty())
        return "没有导入书架：" + result.error;
    std::string text = "从文件读到 " + std::to_string(result.read) + " 本书";
    text += "\n添加了 " + std::to_string(result.added) + " 本";
    if (result.paused > 0)
        text += "（其中 " + std::to_string(result.paused) + " 本暂停追更）";
    text += "\n已在列表中 " + std::to_string(result.already) + " 本";
    int skipped = 0;
    for (const auto& [reason, count] : result.skipped)
        skipped += count;
    text += "\n跳过 " + std::to_string(skipped) + " 本";
    for (const auto& [reason, count] : result.skipped)
        text += "\n  " + reason + "：" + std::to_string(count) + " 本";
    // Three cases: sources merged, sources present but failed or refused, and no sources in the
    // file. A refused entry leaves sourcesInFile false, so the error text is what tells it from
    // the last case.
    if (result.sourcesInFile && result.sourcesError.empty())
        text += "\n合并了 " + std::to_string(result.sourcesMerged) + " 个书源，其中 " +
                std::to_string(result.sourcesRunnable) + " 个可以使用";
    else if (!result.sourcesError.empty())
        text += "\n书源没有合并：" + result.sourcesError;
    else
        text += "\n文件里没有书源";
    text += "\n有可用书源的书 " + std::to_string(result.booksWithSource) + " 本";
    if (result.repeatedAddresses > 0)
        text += "\n重复的网址 " + std::to_string(result.repeatedAddresses) + " 个（以最后一个为准）";
    if (result.repeatedNames > 0)
        text += "\n书名和作者相同而网址不同的书 " + std::to_string(result.repeatedNames) + " 组";
    if (!result.renamed.empty()) {
        text += "\n改了书名的书（列表写不下原名）：";
        for (const auto& [name, title] : result.renamed) {
            text += "\n  “";
            text += name;
            text += "”改为“";
            text += title;
            text += "”";
        }
    }
    if (!result.writeError.empty())
        text += "\n" + result.writeError;
    // Books already listed count as followable, so this line appears only when every book was
    // skipped, none was read or no line could be added.
    if (result.added + result.already == 0)
        text += "\n没有可以追更的书";
    return text;
}

} // namespace qw
