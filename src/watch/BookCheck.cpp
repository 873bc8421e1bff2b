#include "watch/BookCheck.h"

#include "http/FetchLog.h"
#include "http/HeaderText.h"
#include "http/HttpAddress.h"
#include "http/NativeHttpRequest.h"
#include "regex/RegexObject.h"
#include "text/CodePage.h"
#include "text/ShownText.h"
#include "text/TextMarkers.h"
#include "text/TextSearch.h"
#include "watch/NovelTags.h"

#include <QDateTime>
#include <QString>

#include <algorithm>
#include <charconv>
#include <utility>

namespace qw {

const TextView kBookPagePattern = "target=\"_blank\">(.*?)</a><i>&#183;</i><em class=\"time\">(.*?)</em>";

namespace {

constexpr TextView kUserAgentLine = "User-Agent: Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 "
                                    "(KHTML, like Gecko) Chrome/93.0.4557.4 Safari/537.36";

// HTTP header names are compared ignoring letter case.
Text HeaderValue(TextView headers, TextView name)
{
    const Text wanted = FoldedAscii(name);
    for (const Text& line : SplitItems(headers, "\r\n")) {
        if (FoldedAscii(HeaderLineName(line)) == wanted)
            return HeaderLineValue(line);
    }
    return {};
}

} // namespace

// The address as it may be logged: scheme, host, port and path, read by the request's own
// parser. A user name, password or query never reaches the log.
QString LoggedAddress(TextView address)
{
    const std::optional<HttpAddress> parsed = CrackHttpAddress(address);
    if (!parsed)
        return QStringLiteral("(not an http address)");
    const bool ipv6 = parsed->host.find(':') != Text::npos;
    const std::string text = std::string(parsed->secure ? "https://" : "http://") + (ipv6 ? "[" : "") +
                             AnsiToUtf8(parsed->host) + (ipv6 ? "]" : "") + ":" + std::to_string(parsed->port) +
                             AnsiToUtf8(parsed->path);
    return QString::fromStdString(EscapedControls(text));
}

// A text from the network as it goes into the log.
QString Logged(TextView gbk)
{
    return QString::fromStdString(EscapedControls(AnsiToUtf8(gbk)));
}

std::optional<std::chrono::seconds> RetryAfterDelay(TextView value, std::chrono::system_clock::time_point now)
{
    // A wait is honoured up to a day; it is cut to that before anything converts it, as
    // seconds near the 64-bit limit overflow in any finer unit.
    constexpr long long kLongestSeconds = 24 * 60 * 60;
    if (value.empty())
        return std::nullopt;
    if (std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        long long seconds = 0;
        const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), seconds);
        if (error == std::errc::result_out_of_range)
            return std::chrono::seconds(kLongestSeconds);
        return error == std::errc() ? std::optional(std::chrono::seconds(std::min(seconds, kLongestSeconds)))
                                    : std::nullopt;
    }
    // An HTTP date ends in "GMT", which the mail date format it otherwise is spells "+0000".
    QString text = QString::fromLatin1(value.data(), static_cast<qsizetype>(value.size()));
    if (text.endsWith(QLatin1String(" GMT")))
        text = text.chopped(3) + QLatin1String("+0000");
    const QDateTime date = QDateTime::fromString(text, Qt::RFC2822Date);
    if (!date.isValid())
        return std::nullopt;
    const auto nowSeconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    return std::chrono::seconds(std::clamp<long long>(date.toSecsSinceEpoch() - nowSeconds, 0, kLongestSeconds));
}

FailureScope ScopeOfFailure(TransferFault fault, int httpStatus, bool askedToWait)
{
    if (IsConnectionFault(fault))
        return FailureScope::Host;
    // A site that says it is busy is the host's trouble, whatever became of the body after.
    if (askedToWait || httpStatus == 429 || httpStatus == 503)
        return FailureScope::Host;
    return FailureScope::Book;
}

TransferLimits BookPageLimits()
{
    TransferLimits limits = kBookPageLimits;
    limits.overall = ScaledLimit(limits.overall);
    limits.speedWindow = ScaledLimit(limits.speedWindow);
    return limits;
}

namespace {

// A validator as it may be sent back: printable ASCII on one line, and short.
Text KeptValidator(Text value)
{
    const bool fit = value.size() <= kMaxValidatorBytes &&
                     std::all_of(value.begin(), value.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
    return fit ? TrimSpaces(value) : Text();
}

// The request's own lines: who asks, the encodings it takes, and what it already has.
Text RequestLines(const std::optional<PageValidators>& validators)
{
    Text lines = Text(kUserAgentLine) + "\r\n" + AcceptEncodingLine();
    if (validators && !validators->etag.empty())
        lines += "\r\nIf-None-Match: " + validators->etag;
    if (validators && !validators->lastModified.empty())
        lines += "\r\nIf-Modified-Since: " + validators->lastModified;
    return lines;
}

} // namespace

BookPageResult ReadBookPage(TextView address, const BookPageOptions& options)
{
    BookPageResult result;
    const auto started = std::chrono::steady_clock::now();
    HttpResult response =
        NativeHttpRequest(address, {.extraHeaders = RequestLines(options.validators),
                                    .timeoutSeconds = static_cast<int>(std::max<long long>(
                                        1, std::chrono::ceil<std::chrono::seconds>(options.silence).count())),
                                    .maxBodyBytes = kMaxBookPageBytes,
                                    .handleEvents = options.handleEvents,
                                    .cancel = options.cancel,
                                    .charsetLabel = options.rule ? options.rule->charset : Text(),
                                    .limits = options.limits,
                                    .pageForm = PageForm::Utf16,
                                    .decodeContent = true});
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
    // The status of the response, also when its body then broke off.
    result.httpStatus = response.statusCode;
    result.reason = response.reason;
    result.charset = response.charset;
    const bool transferFailed = !result.reason.empty();
    if (!transferFailed && result.httpStatus == 304 && options.validators) {
        // Not modified: what the last read found still holds, and nothing is read.
        result.found = true;
        result.scope = FailureScope::None;
        result.notModified = true;
        result.chapter = options.validators->chapter;
        result.time = options.validators->time;
        result.layer = options.validators->layer;
        result.status = options.validators->status;
        qCDebug(lcFetch).noquote() << "book page" << LoggedAddress(address) << "not modified (" << ms << "ms)";
        return result;
    }
    // An error page ("500 ...") may show other books' chapters in the site's own markup.
    if (transferFailed || result.httpStatus < 200 || result.httpStatus > 299) {
        const Text status = response.StatusOrError().value_or(Text());
        // A wait the site asked for counts even when the body that followed broke off.
        if (response.headers && result.httpStatus != 0 && (result.httpStatus < 200 || result.httpStatus > 299))
            result.retryAfter =
                RetryAfterDelay(HeaderValue(*response.headers, "Retry-After"), std::chrono::system_clock::now());
        if (!transferFailed && result.httpStatus != 0) {
            result.reason = "HTTP " + ShownUtf8(AnsiToUtf8(response.StatusText()));
        } else if (!transferFailed) {
            result.reason = ShownUtf8(AnsiToUtf8(status));
        }
        result.scope = ScopeOfFailure(response.fault, result.httpStatus, result.retryAfter.has_value());
        result.connectionFailure = IsConnectionFault(response.fault);
        qCWarning(lcFetch).noquote() << "book page" << LoggedAddress(address) << "failed after" << ms
                                     << "ms:" << Logged(status) << "-"
                                     << QString::fromStdString(EscapedControls(result.reason));
        return result;
    }
    if (result.charset.empty())
        result.charset = "GBK"; // the program's own text: the page is kept as it came
    result.etag = KeptValidator(HeaderValue(*response.headers, "ETag"));
    result.lastModified = KeptValidator(HeaderValue(*response.headers, "Last-Modified"));
    const std::size_t characters = response.pageUtf16.size();
    ReadChapter(std::move(response.pageUtf16), options.rule, result, options.cancel);
    if (!result.found) {
        qCWarning(lcFetch).noquote() << "book page" << LoggedAddress(address) << "gave no chapter (" << characters
                                     << "UTF-16 units," << ms
                                     << "ms):" << QString::fromStdString(EscapedControls(result.reason));
        return result;
    }
    result.scope = FailureScope::None;
    qCDebug(lcFetch).noquote() << "book page" << LoggedAddress(address) << "read in" << ms << "ms";
    return result;
}

namespace {

// One pattern's search of the page; false, with the reason, when it finds no chapter.
bool ReadWithPattern(std::u16string page, TextView pattern, const SiteRule* rule, BookPageResult& result,
                     const std::atomic<bool>* cancel)
{
    RegexObject regex;
    regex.SetBudget({.time = kSearchBudget, .cancel = cancel});
    // Only the first match is used, so only the first is looked for.
    regex.ExecuteOnUtf16(pattern, std::move(page), {.global = false, .quoteMarker = true});
    if (rule && !regex.ErrorText().empty()) {
        result.reason = "规则 " + ShownUtf8(AnsiToUtf8(rule->host)) + ": " + regex.ErrorText();
        return false;
    }
    if (regex.GaveUp()) {
        result.reason = "规则太慢";
        return false;
    }
    // The built-in pattern has its two groups; a rule needs the chapter's, the time's is optional.
    const bool matched = rule ? regex.MatchCount() > 0 && regex.SubMatchCount() >= 1 : regex.SubMatchCount() == 2;
    if (!matched) {
        result.reason = rule ? "规则未匹配" : "页面上没有找到章节";
        return false;
    }
    Text chapter = ShownText(regex.SubMatchText(1, 1));
    if (TrimSpaces(chapter).empty()) {
        result.reason = "章节为空";
        return false;
    }
    result.chapter = std::move(chapter);
    result.time = regex.SubMatchCount() >= 2 ? ShownText(regex.SubMatchText(1, 2)) : Text();
    return true;
}

// The rule's status pattern, in place of the novel tags' status when it finds one. A
// broken or slow pattern costs the read nothing: the book just keeps the tags' status.
void ReadStatus(const std::u16string& page, const SiteRule& rule, BookPageResult& result,
                const std::atomic<bool>* cancel)
{
    RegexObject regex;
    regex.SetBudget({.time = kSearchBudget, .cancel = cancel});
    regex.ExecuteOnUtf16(rule.statusPattern, page, {.global = false, .quoteMarker = true});
    if (!regex.ErrorText().empty() || regex.GaveUp()) {
        qCWarning(lcFetch).noquote() << "status pattern of" << QString::fromStdString(ShownUtf8(AnsiToUtf8(rule.host)))
                                     << "failed:"
                                     << QString::fromStdString(regex.GaveUp() ? "too slow" : regex.ErrorText());
        return;
    }
    if (regex.MatchCount() == 0 || regex.SubMatchCount() < 1)
        return;
    if (Text status = TrimSpaces(ShownText(regex.SubMatchText(1, 1))); !status.empty())
        result.status = std::move(status);
}

// Where `text` first holds `ascii` (lower case), ignoring ASCII letter case; npos when nowhere.
std::size_t FindFolded(std::u16string_view text, std::string_view ascii)
{
    const auto fold = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
    if (ascii.empty() || text.size() < ascii.size())
        return std::u16string_view::npos;
    for (std::size_t at = 0; at + ascii.size() <= text.size(); ++at) {
        if (fold(text[at]) != static_cast<char16_t>(ascii[0]))
            continue;
        std::size_t i = 1;
        while (i < ascii.size() && fold(text[at + i]) == static_cast<char16_t>(ascii[i]))
            ++i;
        if (i == ascii.size())
            return at;
    }
    return std::u16string_view::npos;
}

// The part of the page the novel tags and the title are read from, in GBK: up to the end
// of its head, and of its title should that come later; the first 256 KiB when it has no
// head end. Both look only at the first mebibyte.
Text HeadText(std::u16string_view page)
{
    constexpr std::size_t npos = std::u16string_view::npos;
    const std::u16string_view first = page.substr(0, std::min(page.size(), kHeadSearch));
    const std::size_t headEnd = FindFolded(first, "</head");
    if (headEnd == npos)
        return EncodeFromUtf16(page.substr(0, kTagsWithoutHead), kCodePageGbk);
    std::size_t end = headEnd + 6;
    const std::size_t open = FindFolded(first, "<title");
    const std::size_t start = open == npos ? npos : first.find(u'>', open);
    const std::size_t close = start == npos ? npos : FindFolded(first.substr(start), "</title");
    if (close != npos)
        end = std::max(end, start + close + 7);
    return EncodeFromUtf16(page.substr(0, end), kCodePageGbk);
}

// True, with the reason, when the read was called off.
bool Cancelled(const std::atomic<bool>* cancel, BookPageResult& result)
{
    if (!cancel || !cancel->load(std::memory_order_relaxed))
        return false;
    result.found = false;
    result.reason = "已取消";
    return true;
}

void Found(BookPageResult& result, std::string layer)
{
    result.found = true;
    result.scope = FailureScope::None;
    result.reason.clear();
    result.layer = std::move(layer);
}

} // namespace

Text PageTitleName(TextView page)
{
    const Text folded = FoldedAscii(page.substr(0, std::min<std::size_t>(page.size(), 1u << 20)));
    const std::size_t open = folded.find("<title");
    const std::size_t start = open == Text::npos ? Text::npos : folded.find('>', open);
    const std::size_t close = start == Text::npos ? Text::npos : folded.find("</title", start);
    if (close == Text::npos)
        return {};
    Text title = DecodeEntities(page.substr(start + 1, close - start - 1));
    // The name stands before the first separator: "书名_作者_站名", "书名-最新章节", "书名|站名".
    std::size_t cut = title.size();
    for (const TextView separator : {TextView("_"), TextView("-"), TextView("|"), TextView("\xA1\xAA")}) { // — in GBK
        if (const int at = FindText(title, separator); at >= 1)
            cut = std::min(cut, static_cast<std::size_t>(at - 1));
    }
    return TrimSpaces(ShownText(TextView(title).substr(0, cut)));
}

void ReadChapter(TextView page, const SiteRule* rule, BookPageResult& result, const std::atomic<bool>* cancel)
{
    if (Cancelled(cancel, result))
        return;
    ReadChapter(DecodeToUtf16(page.substr(0, page.find('\0')), kCodePageGbk), rule, result, cancel);
}

void ReadChapter(std::u16string page, const SiteRule* rule, BookPageResult& result, const std::atomic<bool>* cancel)
{
    // Each step is linear in the page or bounded by the search budget; the cancel flag is
    // looked at between them, so closing waits for one step at most.
    if (Cancelled(cancel, result))
        return;
    // What follows a NUL unit counts for neither reader: the conversion of the head and the
    // pattern search both stop there.
    const Text head = HeadText(page);
    if (Cancelled(cancel, result))
        return;
    const NovelTags tags = ReadNovelTags(head);
    result.bookName = !tags.bookName.empty() ? TrimSpaces(ShownText(tags.bookName)) : PageTitleName(head);
    result.status = TrimSpaces(ShownText(tags.status));
    if (Cancelled(cancel, result))
        return;
    if (rule && !rule->statusPattern.empty())
        ReadStatus(page, *rule, result, cancel);
    if (Cancelled(cancel, result))
        return;
    if (rule && ReadWithPattern(page, rule->pattern, rule, result, cancel))
        return Found(result, AnsiToUtf8(rule->host));
    const std::string ruleReason = result.reason;
    if (Cancelled(cancel, result))
        return;
    if (Text chapter = ShownText(tags.latestChapterName); !TrimSpaces(chapter).empty()) {
        result.chapter = std::move(chapter);
        result.time = ShownText(tags.updateTime);
        return Found(result, kTagsLayer);
    }
    if (ReadWithPattern(std::move(page), kBookPagePattern, nullptr, result, cancel))
        return Found(result, kBuiltInLayer);
    // Nothing found: the reader wants to hear what went wrong with the rule they wrote.
    if (rule)
        result.reason = ruleReason;
}

std::string ReadingLayerName(const std::string& layer)
{
    if (layer == kTagsLayer)
        return "页面标记";
    if (layer == kBuiltInLayer)
        return "内置规则";
    return layer;
}

void CheckBook(BookTable& list, int row, TextView address)
{
    const BookPageResult result = ReadBookPage(address);
    if (!result.found)
        return;
    list.SetCellText(row, BookTable::ChapterColumn, result.chapter);
    list.SetCellText(row, BookTable::TimeColumn, result.time);
}

} // namespace qw
