/*
 * Turns the settings map into JSON text and back, and changes the file that holds it. Loading goes
 * from the bytes through ParseBookSettings to SettingOf for each book; saving goes back through
 * ObjectOf and BookSettingsText. A change rewrites the whole file from the parsed map, so a field
 * survives only if SettingOf reads it and ObjectOf writes it. Addresses are UTF-8 in the file and
 * converted to the list's code page for the map's keys.
 */
#include "watch/BookSettings.h"

#include "storage/NativePath.h"
#include "storage/ProgramPaths.h"
#include "text/CodePage.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace qw {
namespace {

// 64 << 20 is 67108864 bytes; a file of exactly that size still passes, since both checks use a
// strict comparison.
constexpr long long kMaxSettingsBytes = 64ll << 20;

// An absent member arrives as an undefined value and so reads as "", the same as one of another
// type.
std::string Utf8Of(const QJsonValue& value)
{
    return value.isString() ? value.toString().toStdString() : std::string();
}

BookSetting SettingOf(const QJsonObject& object)
{
    BookSetting setting;
    setting.origin = Utf8Of(object.value(QStringLiteral("origin")));
    // Only a JSON true pauses the book: 1 or "true" falls back to false.
    setting.paused = object.value(QStringLiteral("paused")).toBool(false);
    for (const QJsonValue group : object.value(QStringLiteral("groups")).toArray()) {
        if (group.isString())
            setting.groups.push_back(group.toString().toStdString());
    }
    setting.charset = Utf8Of(object.value(QStringLiteral("charset")));
    const QJsonObject headers = object.value(QStringLiteral("headers")).toObject();
    // QJsonObject iterates by sorted key, so the headers come out in name order, not in the order
    // the file wrote them.
    for (auto header = headers.begin(); header != headers.end(); ++header) {
        if (header.value().isString())
            setting.headers.emplace_back(header.key().toStdString(), header.value().toString().toStdString());
    }
    return setting;
}

// Leaves out each field at its default, which SettingOf restores when the member is absent.
QJsonObject ObjectOf(const BookSetting& setting)
{
    QJsonObject object;
    if (!setting.origin.empty())
        object.insert(QStringLiteral("origin"), QString::fromStdString(setting.origin));
    if (setting.paused)
        object.insert(QStringLiteral("paused"), true);
    if (!setting.groups.empty()) {
        QJsonArray groups;
        for (const std::string& group : setting.groups)
            groups.append(QString::fromStdString(group));
        object.insert(QStringLiteral("groups"), groups);
    }
    if (!setting.charset.empty())
        object.insert(QStringLiteral("charset"), QString::fromStdString(setting.charset));
    if (!setting.headers.empty()) {
        QJsonObject headers;
        // A name listed twice ends up as one member with the later value, since insert replaces.
        for (const auto& [name, value] : setting.headers)
            headers.insert(QString::fromStdString(name), QString::fromStdString(value));
        object.insert(QStringLiteral("headers"), headers);
    }
    return object;
}

} // namespace

Text BookSettingsFile()
{
    return DataFolder() + Utf8ToAnsi("书籍设置.json");
}

BookSettings ParseBookSettings(std::string_view json)
{
    BookSettings settings;
    // fromRawData does not copy, so the bytes behind `json` must outlive the parse. Malformed text
    // gives a null document, whose object is empty, and so no settings.
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray::fromRawData(json.data(), static_cast<qsizetype>(json.size())));
    const QJsonObject books = document.object();
    for (auto book = books.begin(); book != books.end(); ++book) {
        if (!book.value().isObject())
            continue;
        BookSetting setting = SettingOf(book.value().toObject());
        // If two keys convert to the same address, emplace keeps the first.
        if (!setting.Empty())
            settings.emplace(Utf8ToAnsi(book.key().toStdString()), std::move(setting));
    }
    return settings;
}

std::string BookSettingsText(const BookSettings& settings)
{
    // One book a line, in address order: a reader can look a book up, and a diff shows one line.
    std::string text = "{";
    bool first = true;
    for (const auto& [address, setting] : settings) {
        if (setting.Empty())
            continue;
        const QJsonValue key(QString::fromStdString(AnsiToUtf8(address)));
        // A one-element array gives the key's quoted, escaped form.
        std::string quoted = QJsonDocument(QJsonArray{key}).toJson(QJsonDocument::Compact).toStdString();
        // Cuts the brackets: ["a"] has 5 characters, and the 3 from index 1 are "a" with its
        // quotes.
        quoted = quoted.substr(1, quoted.size() - 2);
        // The comma goes before each later book, so none trails the last; with no books the text
        // is "{", a line break and "}".
        text += first ? "\n" : ",\n";
        text += quoted + ":" + QJsonDocument(ObjectOf(setting)).toJson(QJsonDocument::Compact).toStdString();
        first = false;
    }
    text += "\n}\n";
    return text;
}

BookSettings LoadBookSettingsFrom(FileSystem& files, const std::string& nativePath)
{
    // The size is checked from the stamp, before the bytes are read into memory.
    if (const auto stamp = files.StampOf(nativePath); !stamp || stamp->size > kMaxSettingsBytes)
        return {};
    const FileSystem::ReadResult file = files.ReadFile(nativePath);
    if (file.status != FileSystem::ReadResult::Status::Ok)
        return {};
    return ParseBookSettings(file.bytes);
}

bool ChangeBookSettings(const std::function<void(BookSettings&)>& change, FileSystem& files)
{
    const std::string path = NativePath(BookSettingsFile());
    // Held until the return, so the read, `change` and the replace form one step for others who
    // take this lock.
    const auto lock = files.LockFolder(NativeParentFolder(path));
    if (!lock)
        return false;
    const FileSystem::ReadResult file = files.ReadFile(path);
    if (file.status == FileSystem::ReadResult::Status::Failed ||
        static_cast<long long>(file.bytes.size()) > kMaxSettingsBytes)
        return false;
    // A file the reader broke by hand is left for the reader to mend, not replaced by a part of it.
    const bool blank = file.bytes.find_first_not_of(" \t\r\n") == std::string::npos;
    // An array at the root is refused too, as only an object can hold books; a blank file passes
    // and starts from no settings.
    if (!blank && !QJsonDocument::fromJson(QByteArray::fromStdString(file.bytes)).isObject())
        return false;
    BookSettings settings = ParseBookSettings(file.bytes);
    change(settings);
    return files.ReplaceFile(path, BookSettingsText(settings));
}

} // namespace qw
