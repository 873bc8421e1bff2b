#include "watch/WatchList.h"

#include "storage/NativePath.h"
#include "storage/ProfileText.h"
#include "storage/ProgramConfig.h"
#include "storage/ProgramPaths.h"
#include "text/CodePage.h"
#include "text/TextMarkers.h"
#include "text/Utf8OrGbk.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace qw {
namespace {

constexpr TextView kFileName = "\xD0\xA1\xCB\xB5\xC5\xE4\xD6\xC3.txt"; // 小说配置.txt
constexpr TextView kFirstTitle = "\xD0\xA1\xB8\xF3\xC0\xCF";           // 小阁老
constexpr TextView kSecondTitle = "\xB9\xD9\xBE\xD3\xD2\xBB\xC6\xB7";  // 官居一品
constexpr TextView kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// Desktop editors here save UTF-8, the program has always written GBK, and a short GBK
// list can be well-formed UTF-8 too; ReadsAsUtf8 decides.
Text ProgramText(Text text)
{
    if (!ReadsAsUtf8(text))
        return text;
    TextView utf8 = text;
    if (utf8.starts_with(kUtf8ByteOrderMark))
        utf8.remove_prefix(kUtf8ByteOrderMark.size());
    return Utf8ToAnsi(utf8);
}

// Lines end at LF, with or without a CR before it: editors here write bare LF. One CR
// before the LF belongs to the line end, so a CR LF file reads as it always has.
std::vector<Text> WatchListLines(TextView text)
{
    std::vector<Text> lines;
    SplitNonEmpty(text, "\n", 0, lines);
    for (Text& line : lines) {
        if (line.back() == '\r')
            line.pop_back();
    }
    std::erase_if(lines, [](const Text& line) { return line.empty(); }); // a lone CR LF
    return lines;
}

} // namespace

Text WatchListFile()
{
    return DataFolder() + Text(kFileName);
}

Text DefaultWatchList()
{
    const Text host = BookSiteHost();
    return Text(kFirstTitle) + "--https://" + host + "/info/1016855477\r\n" + Text(kSecondTitle) + "--https://" + host +
           "/info/1343635";
}

std::vector<WatchedBook> ParseWatchList(TextView text)
{
    std::vector<WatchedBook> books;
    for (const Text& line : WatchListLines(ProgramText(Text(text))))
        books.push_back({TextBefore(line, "--"), TextAfter(line, "--")});
    return books;
}

std::vector<WatchedBook> ReadWatchList(FileSystem& files)
{
    const std::string path = NativePath(WatchListFile());
    const FileSystem::ReadResult file = files.ReadFile(path);
    const bool readable = file.status == FileSystem::ReadResult::Status::Ok;
    const Text text = TextFromBytes(readable ? TextView(file.bytes) : TextView());
    if (!text.empty())
        return ParseWatchList(text);
    // Only a missing or truly empty file is replaced: one that cannot be read, or that
    // starts with a zero byte, may still hold the reader's books.
    const bool nothingToLose =
        file.status == FileSystem::ReadResult::Status::Missing || (readable && file.bytes.empty());
    if (nothingToLose)
        files.ReplaceFile(path, DefaultWatchList());
    return ParseWatchList(DefaultWatchList());
}

std::optional<std::vector<WatchedBook>> ReReadWatchList(FileSystem& files)
{
    const FileSystem::ReadResult file = files.ReadFile(NativePath(WatchListFile()));
    if (file.status != FileSystem::ReadResult::Status::Ok)
        return std::nullopt;
    const Text text = TextFromBytes(file.bytes);
    if (text.empty())
        return std::nullopt;
    return ParseWatchList(text);
}

void LoadWatchList(BookTable& list, const BookCheck& check, FileSystem& files)
{
    const std::vector<WatchedBook> books = ReadWatchList(files);
    list.DeleteAllRows();
    int number = 0;
    for (const WatchedBook& book : books) {
        const int row = list.AppendRow();
        list.SetCellText(row, BookTable::NumberColumn, std::to_string(++number));
        list.SetCellText(row, BookTable::TitleColumn, book.title);
        if (check)
            check(row, book.address);
    }
}

AddBookResult AddToWatchList(TextView title, TextView address, FileSystem& files)
{
    const WatchedBook book{Text(title), Text(address)};
    return AddBooksToWatchList(std::span(&book, 1), files).front();
}

std::vector<AddBookResult> AddBooksToWatchList(std::span<const WatchedBook> books, FileSystem& files)
{
    std::vector<AddBookResult> results(books.size(), AddBookResult::NotWritten);
    const auto fail = [&](AddBookResult why) {
        std::fill(results.begin(), results.end(), why);
        return results;
    };
    const std::string path = NativePath(WatchListFile());
    // Read, changed and replaced under the lock the store and the history take, so that a
    // second running copy adding a book at the same moment cannot lose this one.
    const auto lock = files.LockFolder(NativeParentFolder(path));
    if (!lock)
        return results;
    const FileSystem::ReadResult file = files.ReadFile(path);
    if (file.status != FileSystem::ReadResult::Status::Ok && file.status != FileSystem::ReadResult::Status::Missing)
        return results;
    const Text& bytes = file.bytes;
    if (bytes.find('\0') != Text::npos || !(ReadsAsUtf8(bytes) || IsValidGbk(bytes)))
        return fail(AddBookResult::ListNotText);
    std::set<Text> titles;
    std::set<Text> addresses;
    for (const WatchedBook& book : ParseWatchList(ProgramText(bytes))) {
        if (!book.title.empty())
            titles.insert(FoldProfileName(book.title));
        addresses.insert(book.address);
    }
    const bool utf8 = !bytes.empty() && ReadsAsUtf8(bytes);
    const bool bareLf = bytes.find('\n') != Text::npos && bytes.find("\r\n") == Text::npos;
    const Text lineEnd = bareLf ? "\n" : "\r\n";
    Text lines;
    for (std::size_t i = 0; i < books.size(); ++i) {
        const TextView title = books[i].title;
        const TextView address = books[i].address;
        // The title is what stands before the first "--", the address what follows the last.
        if (title.find("--") != TextView::npos || title.ends_with('-') || title.find_first_of("\r\n") != TextView::npos)
            results[i] = AddBookResult::NameUnfit;
        else if (address.find("--") != TextView::npos || address.find_first_of(" \t\r\n") != TextView::npos)
            results[i] = AddBookResult::AddressUnfit;
        else if (titles.contains(FoldProfileName(title)))
            results[i] = AddBookResult::NameListed;
        else if (addresses.contains(Text(address)))
            results[i] = AddBookResult::AddressListed;
        else {
            results[i] = AddBookResult::Added;
            titles.insert(FoldProfileName(title));
            addresses.insert(Text(address));
            const Text line = Text(title) + "--" + Text(address);
            if (!lines.empty())
                lines += lineEnd;
            lines += utf8 ? AnsiToUtf8(line) : line;
        }
    }
    if (lines.empty())
        return results;
    // The new lines take the place of the last: after its line end when the file ends in one,
    // and without one of their own when the file's last line had none.
    const bool endsInLineEnd = !bytes.empty() && bytes.back() == '\n';
    Text written = bytes;
    if (!bytes.empty() && !endsInLineEnd)
        written += lineEnd;
    written += lines;
    if (bytes.empty() || endsInLineEnd)
        written += lineEnd;
    if (!files.ReplaceFile(path, written))
        std::replace(results.begin(), results.end(), AddBookResult::Added, AddBookResult::NotWritten);
    return results;
}

RemoveBookResult RemoveFromWatchList(TextView title, TextView address, FileSystem& files)
{
    const std::string path = NativePath(WatchListFile());
    const auto lock = files.LockFolder(NativeParentFolder(path));
    if (!lock)
        return RemoveBookResult::NotWritten;
    const FileSystem::ReadResult file = files.ReadFile(path);
    if (file.status == FileSystem::ReadResult::Status::Missing)
        return RemoveBookResult::NotListed;
    if (file.status != FileSystem::ReadResult::Status::Ok)
        return RemoveBookResult::NotWritten;
    const Text& bytes = file.bytes;
    if (bytes.find('\0') != Text::npos || !(ReadsAsUtf8(bytes) || IsValidGbk(bytes)))
        return RemoveBookResult::ListNotText;
    const bool utf8 = ReadsAsUtf8(bytes);
    // A byte order mark stays where it is, whichever line goes.
    const std::size_t first = utf8 && TextView(bytes).starts_with(kUtf8ByteOrderMark) ? kUtf8ByteOrderMark.size() : 0;
    for (std::size_t start = first; start < bytes.size();) {
        const std::size_t newline = bytes.find('\n', start);
        const std::size_t end = newline == Text::npos ? bytes.size() : newline + 1;
        TextView line = TextView(bytes).substr(start, (newline == Text::npos ? bytes.size() : newline) - start);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        const Text text = utf8 ? Utf8ToAnsi(line) : Text(line);
        if (!text.empty() && TextBefore(text, "--") == title && TextAfter(text, "--") == address) {
            const Text written = bytes.substr(0, start) + bytes.substr(end);
            return files.ReplaceFile(path, written) ? RemoveBookResult::Removed : RemoveBookResult::NotWritten;
        }
        start = end;
    }
    return RemoveBookResult::NotListed;
}

} // namespace qw
