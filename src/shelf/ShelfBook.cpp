/*
 * Judges whether a shelf book can be followed, and brings its address and title into a form that a
 * list line can hold. SplitBookAddress cuts the JSON options off the address and takes the charset
 * and headers from them. SkipReason tests the book's type and origin and that cleaned address, and
 * returns the first reason that applies. FitTitle works on the name alone. No state is kept
 * between calls.
 */
#include "shelf/ShelfBook.h"

#include "text/ShownText.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace qw {
namespace {

// Flags can be combined, so each is tested with &. The lowest one is also the border to the older
// scheme: a type from 0 to 7 is read as a kind, another value as flags.
constexpr std::int64_t kTextBit = 8;
constexpr std::int64_t kAudioBit = 32;
constexpr std::int64_t kImageBit = 64;
constexpr std::int64_t kDownloadOnlyBit = 128;
constexpr std::int64_t kLocalBit = 256;
constexpr std::int64_t kTemporaryBit = 1024;
constexpr std::string_view kFullWidthDash = "\xEF\xBC\x8D"; // －

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string_view Trimmed(std::string_view text)
{
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// One marker anywhere is enough. SplitBookAddress asks this first, because a comma before a brace
// may belong to the script itself, as in "@js:f(a,{b:1})".
bool NeedsScript(std::string_view url)
{
    return url.find("@js:") != std::string_view::npos || url.find("<js>") != std::string_view::npos ||
           url.find("{{") != std::string_view::npos;
}

std::string Utf8Of(const QJsonValue& value)
{
    return value.isString() ? value.toString().toStdString() : std::string();
}

} // namespace

std::string SkipReason(const ShelfBook& book)
{
    return SkipReason(book, SplitBookAddress(book.bookUrl));
}

std::string SkipReason(const ShelfBook& book, const BookAddress& split)
{
    if (!book.hasBookUrl)
        return "书架导出的书单，没有网址";
    const std::string_view origin = book.origin;
    // Before late 2022 the type was a kind: 0 text, 1 audio, 2 images, 3 a file.
    const bool kinds = book.type >= 0 && book.type < kTextBit;
    if ((!kinds && (book.type & kLocalBit)) || origin == "loc_book" || origin.starts_with("loc_book::"))
        return "本地书籍";
    if (origin.starts_with("webDav::"))
        return "远程书籍（WebDAV 上的文件）";
    if (!kinds && (book.type & kTemporaryBit))
        return "临时书籍，不在书架上";
    if (kinds ? book.type == 1 : (book.type & kAudioBit) != 0)
        return "有声书";
    if (kinds ? book.type == 2 : (book.type & kImageBit) != 0)
        return "漫画";
    if (kinds ? book.type == 3 : (book.type & kDownloadOnlyBit) != 0)
        return "只供下载的书源，没有章节可追";
    if (NeedsScript(book.bookUrl))
        return "网址需要脚本";
    const std::string_view url = split.address;
    if (!(url.starts_with("http://") || url.starts_with("https://")) || url.find("://") + 3 >= url.size())
        return "不是网页地址";
    // Only the split address is searched, so a "--" inside the request options does not rule a
    // book out.
    if (url.find("--") != std::string_view::npos)
        return "网址含有“--”，列表写不下";
    return {};
}

BookAddress SplitBookAddress(std::string_view bookUrl)
{
    BookAddress split;
    std::string_view address = bookUrl;
    std::string_view options;
    if (!NeedsScript(bookUrl)) {
        for (std::size_t comma = bookUrl.find(','); comma != std::string_view::npos;
             comma = bookUrl.find(',', comma + 1)) {
            const std::size_t next = bookUrl.find_first_not_of(" \t\r\n", comma + 1);
            if (next != std::string_view::npos && bookUrl[next] == '{') {
                address = bookUrl.substr(0, comma);
                options = bookUrl.substr(next);
                break;
            }
        }
    }
    // A blank inside an address would end the list line's address early; a control has no
    // place in one.
    for (const char c : Trimmed(address)) {
        // The cast matters where char is signed: UTF-8 bytes from 0x80 up would compare as
        // negative and be dropped as controls.
        if (c == ' ')
            split.address += "%20";
        else if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F)
            split.address += c;
    }
    // Without options, or with options that are not valid JSON, this is an empty object, so the
    // charset stays "" and no headers are added.
    const QJsonObject object =
        QJsonDocument::fromJson(QByteArray(options.data(), static_cast<qsizetype>(options.size()))).object();
    split.charset = Utf8Of(object.value(QStringLiteral("charset")));
    // Headers come as an object, or as an object written into a string.
    QJsonValue headers = object.value(QStringLiteral("headers"));
    if (headers.isString())
        headers = QJsonDocument::fromJson(headers.toString().toUtf8()).object();
    const QJsonObject lines = headers.toObject();
    for (auto line = lines.begin(); line != lines.end(); ++line) {
        if (line.value().isString())
            split.headers.emplace_back(line.key().toStdString(), line.value().toString().toStdString());
    }
    return split;
}

std::string FitTitle(std::string_view name)
{
    // Controls (C1 among them) go first, and the blanks at the ends: what is left decides
    // whether a dash ends the title.
    const std::string shown = ShownUtf8(name);
    const std::string_view clean = Trimmed(shown);
    std::string title;
    for (std::size_t i = 0; i < clean.size(); ++i) {
        if (clean[i] != '-') {
            title += clean[i];
            continue;
        }
        // A run of two or more, or one that ends the name, is what the list cannot hold.
        std::size_t end = clean.find_first_not_of('-', i);
        if (end == std::string_view::npos)
            end = clean.size();
        // A single dash inside the name stays, the others are replaced one for one: "a--b-c-"
        // becomes "a－－b-c－". A dash at the end would run into the separator that follows the
        // title.
        const bool fits = end - i == 1 && end < clean.size();
        for (std::size_t j = i; j < end; ++j)
            title += fits ? std::string_view("-") : kFullWidthDash;
        // The loop's own ++i then lands on the first character after the run.
        i = end - 1;
    }
    return title;
}

} // namespace qw
