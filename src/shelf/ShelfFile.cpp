/*
 * Turns a picked file into a list of shelf books, or into a message that says why there are none.
 * ReadShelfFile looks at the first bytes: a zip gives up three named entries, other files are read
 * whole, and both ways lead through ParseShelfJson. That function accepts a bare array or a web
 * service answer and refuses old backups and book source files. Sources and groups are attached
 * only after the shelf itself has parsed without error. LooksLikeShelf is a cheaper guess from the
 * start of a file, made without parsing.
 */
#include "shelf/ShelfFile.h"

#include "shelf/ShelfLog.h"
#include "shelf/ZipEntries.h"
#include "text/ShownText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <fstream>

namespace qw {
namespace {

constexpr std::string_view kShelfEntry = "bookshelf.json";
constexpr std::string_view kSourcesEntry = "bookSource.json";
constexpr std::string_view kGroupsEntry = "bookGroup.json";

std::string Utf8Of(const QJsonObject& object, QLatin1StringView key)
{
    const QJsonValue value = object.value(key);
    return value.isString() ? value.toString().toStdString() : std::string();
}

std::int64_t IntegerOf(const QJsonObject& object, QLatin1StringView key, std::int64_t otherwise)
{
    const QJsonValue value = object.value(key);
    // isDouble holds for a JSON number of either sort; a missing key, null or a number written as
    // a string gives the fallback.
    if (!value.isDouble())
        return otherwise;
    // Whole numbers are kept as 64-bit integers by the parser: a group's sign bit survives.
    return value.toInteger(otherwise);
}

ShelfBook BookOf(const QJsonObject& object)
{
    ShelfBook book;
    book.name = Utf8Of(object, QLatin1StringView("name"));
    book.author = Utf8Of(object, QLatin1StringView("author"));
    // Kept apart from the text, because an absent address and an empty one get different skip
    // reasons: a list of titles only, or not a web address.
    book.hasBookUrl = object.value(QLatin1StringView("bookUrl")).isString();
    book.bookUrl = Utf8Of(object, QLatin1StringView("bookUrl"));
    book.origin = Utf8Of(object, QLatin1StringView("origin"));
    book.latestChapter = Utf8Of(object, QLatin1StringView("latestChapterTitle"));
    book.type = IntegerOf(object, QLatin1StringView("type"), 8);
    book.group = IntegerOf(object, QLatin1StringView("group"), 0);
    book.canUpdate = object.value(QLatin1StringView("canUpdate")).toBool(true);
    return book;
}

// Either key marks an entry of the old format; ParseShelfJson gives up on the whole file at the
// first one.
bool IsOldBook(const QJsonObject& object)
{
    return object.contains(QLatin1StringView("noteUrl")) || object.contains(QLatin1StringView("bookInfoBean"));
}

std::vector<std::pair<std::int64_t, std::string>> GroupsOf(std::string_view json)
{
    std::vector<std::pair<std::int64_t, std::string>> groups;
    // fromRawData does not copy the bytes, so json must stay alive while it is parsed. Text that
    // is not a JSON array gives no groups and no error.
    const QJsonArray items =
        QJsonDocument::fromJson(QByteArray::fromRawData(json.data(), static_cast<qsizetype>(json.size()))).array();
    for (const QJsonValue item : items) {
        const QJsonObject group = item.toObject();
        const std::int64_t id = IntegerOf(group, QLatin1StringView("groupId"), 0);
        // The reader's own shelves; the negative ids but the sign bit are views ("全部", "本地"…).
        if (id > 0 || id == std::numeric_limits<std::int64_t>::min())
            groups.emplace_back(id, Utf8Of(group, QLatin1StringView("groupName")));
    }
    return groups;
}

// Folders are ignored: "x/myBookShelf.json" matches, "myBook.txt" does not.
bool IsOldEntryName(std::string_view name)
{
    const std::size_t slash = name.rfind('/');
    const std::string_view base = slash == std::string_view::npos ? name : name.substr(slash + 1);
    return base.starts_with("myBook") && base.ends_with(".json");
}

} // namespace

ShelfFile ParseShelfJson(std::string_view json)
{
    ShelfFile shelf;
    // An early backup could write an empty table as a file of no bytes.
    if (json.find_first_not_of(" \t\r\n") == std::string_view::npos)
        return shelf;
    QJsonParseError parseError{};
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray::fromRawData(json.data(), static_cast<qsizetype>(json.size())), &parseError);
    QJsonArray items;
    if (document.isObject()) {
        // The web service's answer: {"isSuccess":…,"errorMsg":…,"data":[…]}.
        const QJsonObject answer = document.object();
        // One of the two keys is enough to take the object for an answer. An object with neither
        // may still be a single old book, which gets the more helpful message.
        if (!answer.contains(QLatin1StringView("isSuccess")) && !answer.contains(QLatin1StringView("data"))) {
            if (IsOldBook(answer))
                shelf.error = std::string(kOldBackupMessage);
            else
                shelf.error = "不是书架：JSON 里没有书";
            return shelf;
        }
        // A missing isSuccess counts as success, so an object with only "data" is read as well.
        if (!answer.value(QLatin1StringView("isSuccess")).toBool(true)) {
            const std::string message = ShownUtf8(Utf8Of(answer, QLatin1StringView("errorMsg")));
            shelf.error = "书架服务没有给出书" + (message.empty() ? std::string() : "：" + message);
            return shelf;
        }
        // If "data" is missing or no array, the list is empty and the result is a shelf without
        // books, not an error.
        items = answer.value(QLatin1StringView("data")).toArray();
    } else if (document.isArray()) {
        items = document.array();
    } else {
        shelf.error = "不是书架：不是 JSON（" + parseError.errorString().toStdString() + "）";
        return shelf;
    }
    // Starts false for an empty array, so that an empty shelf is not reported as a source file.
    // After that, a single item that is not a source makes it false for good.
    bool sourcesOnly = !items.isEmpty();
    for (const QJsonValue item : items) {
        const QJsonObject object = item.toObject();
        if (IsOldBook(object)) {
            shelf.error = std::string(kOldBackupMessage);
            shelf.books.clear();
            return shelf;
        }
        // A book may carry source fields too, so bookSourceUrl marks a source only when bookUrl is
        // absent. In a mixed array the sources are passed over and the books kept.
        const bool source =
            object.contains(QLatin1StringView("bookSourceUrl")) && !object.contains(QLatin1StringView("bookUrl"));
        sourcesOnly = sourcesOnly && source;
        if (item.isObject() && !source)
            shelf.books.push_back(BookOf(object));
    }
    if (sourcesOnly) {
        shelf.error = "这是书源文件，不是书架：请用“导入书源…”导入";
        shelf.books.clear();
    }
    return shelf;
}

ShelfFile ReadShelfFile(FileSystem& files, const std::string& nativePath)
{
    ShelfFile shelf;
    const auto stamp = files.StampOf(nativePath);
    if (!stamp) {
        shelf.error = "无法读取文件";
        return shelf;
    }
    // A zip is read entry by entry, each within its bounds, however large the archive; a
    // JSON file is read whole, so it has a bound of its own.
    char magic[4] = {};
    // If fewer than four bytes can be read, the rest of the buffer stays zero, and the check below
    // still gets four defined bytes.
    std::ifstream(nativePath, std::ios::binary).read(magic, sizeof magic);
    if (!LooksLikeZip(std::string_view(magic, sizeof magic))) {
        // The size comes from the stamp, so a file that is too large is turned away before its
        // contents are loaded.
        if (stamp->size > kMaxZipEntryBytes) {
            shelf.error = "文件超过 64 MiB";
            return shelf;
        }
        const FileSystem::ReadResult file = files.ReadFile(nativePath);
        if (file.status != FileSystem::ReadResult::Status::Ok) {
            shelf.error = "无法读取文件";
            return shelf;
        }
        return ParseShelfJson(file.bytes);
    }
    // The backup's other entries (its WebDAV login among them) are never read.
    const ZipEntries zip =
        ReadZipEntries(nativePath, {std::string(kShelfEntry), std::string(kSourcesEntry), std::string(kGroupsEntry)});
    if (!zip.error.empty()) {
        shelf.error = zip.error;
        return shelf;
    }
    // All the archive's names are searched, not just the three requested entries, so an old backup
    // gets its own message instead of the one about a missing bookshelf.json.
    if (std::any_of(zip.names.begin(), zip.names.end(), [](const std::string& name) { return IsOldEntryName(name); })) {
        shelf.error = std::string(kOldBackupMessage);
        return shelf;
    }
    const auto found = zip.found.find(std::string(kShelfEntry));
    if (found == zip.found.end()) {
        // An entry that is there but was refused is reported with its reason; otherwise the
        // message would wrongly say that the archive has none.
        const auto refused = zip.refused.find(std::string(kShelfEntry));
        shelf.error = refused != zip.refused.end() ? "备份里的 bookshelf.json " + refused->second
                                                   : "不是书架备份：zip 的根目录没有 bookshelf.json";
        return shelf;
    }
    // This assignment replaces the whole result, so sources and groups have to be filled in after
    // it.
    shelf = ParseShelfJson(found->second);
    if (!shelf.error.empty())
        return shelf;
    // A refused source entry does not fail the import: the books stay usable and the reason
    // travels in sourcesRefused.
    if (const auto sources = zip.found.find(std::string(kSourcesEntry)); sources != zip.found.end())
        shelf.sources = sources->second;
    else if (const auto refused = zip.refused.find(std::string(kSourcesEntry)); refused != zip.refused.end())
        shelf.sourcesRefused = "备份里的 bookSource.json " + refused->second;
    if (const auto groups = zip.found.find(std::string(kGroupsEntry)); groups != zip.found.end())
        shelf.groups = GroupsOf(groups->second);
    return shelf;
}

bool LooksLikeShelf(std::string_view start)
{
    if (LooksLikeZip(start))
        return true;
    // A key that is not found counts as standing at the end of the text, which lets the positions
    // be compared without special cases.
    const auto at = [&](std::string_view key) {
        const std::size_t found = start.find(key);
        return found == std::string_view::npos ? start.size() : found;
    };
    // With "bookUrl" at 40 and "bookSourceUrl" at 120 the text is a shelf. With none of the keys
    // both sides equal start.size(), and the strict < answers no.
    const std::size_t book = std::min({at("\"bookUrl\""), at("\"noteUrl\""), at("\"isSuccess\"")});
    return book < at("\"bookSourceUrl\"");
}

} // namespace qw
