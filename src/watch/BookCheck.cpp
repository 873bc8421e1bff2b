#include "watch/BookCheck.h"

#include "http/FetchLog.h"
#include "http/HeaderText.h"
#include "http/NativeHttpRequest.h"
#include "read/NovelTags.h"
#include "regex/RegexObject.h"
#include "text/CodePage.h"
#include "text/HttpAddress.h"
#include "text/ShownText.h"
#include "text/TextMarkers.h"
#include "text/TextSearch.h"

#include <QDateTime>
#include <QString>

#include <algorithm>
#include <charconv>
#include <thread>
#include <utility>

namespace qw {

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

std::optional<QDateTime> HttpDate(TextView value)
{
    // An HTTP date ends in "GMT", which the mail date format it otherwise is spells "+0000".
    QString text = QString::fromLatin1(value.data(), static_cast<qsizetype>(value.size()));
    if (text.endsWith(QLatin1String(" GMT")))
        text = text.chopped(3) + QLatin1String("+0000");
    const QDateTime date = QDateTime::fromString(text, Qt::RFC2822Date);
    return date.isValid() ? std::optional(date) : std::nullopt;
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
    const std::optional<QDateTime> date = HttpDate(value);
    if (!date)
        return std::nullopt;
    const auto nowSeconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    return std::chrono::seconds(std::clamp<long long>(date->toSecsSinceEpoch() - nowSeconds, 0, kLongestSeconds));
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

// Whether a Last-Modified lies a whole second or more before the response's Date: with a
// resolution of one second, a page changed again within that second would keep its time.
// Without a Date to go by it is kept.
bool SecondsBefore(TextView lastModified, TextView date)
{
    const std::optional<QDateTime> modified = HttpDate(lastModified);
    const std::optional<QDateTime> sent = HttpDate(date);
    if (!sent)
        return true;
    return modified && modified->toSecsSinceEpoch() < sent->toSecsSinceEpoch() - 1;
}

bool IsTokenCharacter(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// The request's own lines: who asks and what it already has, with the book source's own
// lines and the book's own; the routine adds the rest (the encodings it takes among them) in their order.
Text RequestLines(const std::optional<PageValidators>& validators, const BookPageOptions& options)
{
    std::vector<std::pair<std::string, std::string>> headers;
    if (options.source)
        headers = options.source->headers;
    if (options.setting && !options.setting->headers.empty()) {
        // The book's line of a name takes the place of the source's.
        std::erase_if(headers, [&](const auto& header) {
            return std::any_of(options.setting->headers.begin(), options.setting->headers.end(),
                               [&](const auto& own) { return FoldedAscii(own.first) == FoldedAscii(header.first); });
        });
        headers.insert(headers.end(), options.setting->headers.begin(), options.setting->headers.end());
    }
    // Each line goes in after a line break; the first one's is dropped at the end.
    bool ownAgent = false;
    const Text headerLines = HeaderLines(headers, &ownAgent);
    Text lines = ownAgent ? headerLines : "\r\n" + Text(kUserAgentLine) + headerLines;
    if (validators && !validators->etag.empty())
        lines += "\r\nIf-None-Match: " + validators->etag;
    if (validators && !validators->lastModified.empty())
        lines += "\r\nIf-Modified-Since: " + validators->lastModified;
    return lines.empty() ? lines : lines.substr(2);
}

// A page of the book's site asked for as the options say, decoded into UTF-16, with `lines`.
NativeHttpOptions PageRequest(const BookPageOptions& options, Text lines)
{
    return {.extraHeaders = std::move(lines),
            .timeoutSeconds = static_cast<int>(
                std::max<long long>(1, std::chrono::ceil<std::chrono::seconds>(options.silence).count())),
            .maxBodyBytes = kMaxBookPageBytes,
            .handleEvents = options.handleEvents,
            .cancel = options.cancel,
            .charsetLabel = options.setting && !options.setting->charset.empty() ? Utf8ToAnsi(options.setting->charset)
                            : options.rule                                       ? options.rule->charset
                                                                                 : Text(),
            .limits = options.limits,
            .pageForm = PageForm::Utf16,
            .decodeContent = true};
}

} // namespace

Text SourceHeaderLines(const BookSource& source, bool* hasUserAgent)
{
    return HeaderLines(source.headers, hasUserAgent);
}

Text HeaderLines(const std::vector<std::pair<std::string, std::string>>& headers, bool* hasUserAgent)
{
    static constexpr std::string_view kOwnLines[] = {
        "accept-encoding", "if-none-match",     "if-modified-since", "host",
        "content-length",  "transfer-encoding", "connection",        "te",
        "upgrade"};
    Text lines;
    for (const auto& [name, value] : headers) {
        const bool token = !name.empty() && std::all_of(name.begin(), name.end(), IsTokenCharacter);
        // A value on one line of printable text (UTF-8 goes as it is): nothing can end the line early.
        const bool oneLine = value.size() <= 4096 && std::none_of(value.begin(), value.end(), [](char c) {
                                 return (static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F;
                             });
        const std::string folded = FoldedAscii(name);
        if (!token || !oneLine || std::find(std::begin(kOwnLines), std::end(kOwnLines), folded) != std::end(kOwnLines))
            continue;
        if (folded == "user-agent" && hasUserAgent)
            *hasUserAgent = true;
        lines += "\r\n" + name + ": " + value;
    }
    return lines;
}

namespace {

// What a response that is no page says: its status or its transfer's trouble as the reason,
// whose failure it is, and the wait it asked for. False when it is a page (2xx, whole).
bool ReadFailure(const HttpResult& response, BookPageResult& result, TextView address, long long ms)
{
    const bool transferFailed = !response.reason.empty();
    if (!transferFailed && response.statusCode >= 200 && response.statusCode <= 299)
        return false;
    // An error page ("500 ...") may show other books' chapters in the site's own markup.
    result.httpStatus = response.statusCode;
    result.reason = response.reason;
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
    return true;
}

// A page's validators as they may be kept: printable, short, and a Last-Modified only when
// it lies a second or more before the response's Date.
PageValidators ValidatorsOf(const HttpResult& response)
{
    PageValidators validators;
    if (!response.headers)
        return validators;
    validators.etag = KeptValidator(HeaderValue(*response.headers, "ETag"));
    validators.lastModified = KeptValidator(HeaderValue(*response.headers, "Last-Modified"));
    if (!validators.lastModified.empty() &&
        !SecondsBefore(validators.lastModified, HeaderValue(*response.headers, "Date")))
        validators.lastModified.clear();
    validators.finalAddress = response.finalAddress;
    return validators;
}

// The pages of a source's table of contents beside the book page: each asked for as the book
// page was, and no sooner after the last request than the site allows. The first page's
// validators are kept, for a table that is that page alone.
class TocPages
{
public:
    TocPages(const BookPageOptions& options, std::chrono::steady_clock::time_point lastStart)
        : m_options(options), m_lastStart(lastStart)
    {
    }

    std::optional<FetchedPage> Fetch(const std::string& pageAddress, std::string* why)
    {
        const auto interval = std::chrono::seconds(m_options.rule ? m_options.rule->leastIntervalSeconds : 0);
        while (std::chrono::steady_clock::now() < m_lastStart + interval) {
            if (m_options.cancel && m_options.cancel->load()) {
                *why = "已取消";
                return std::nullopt;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        m_lastStart = std::chrono::steady_clock::now();
        HttpResult page =
            NativeHttpRequest(Utf8ToAnsi(pageAddress), PageRequest(m_options, RequestLines(std::nullopt, m_options)));
        if (!page.reason.empty()) {
            *why = page.reason;
            return std::nullopt;
        }
        if (page.statusCode < 200 || page.statusCode > 299) {
            *why = "HTTP " + ShownUtf8(AnsiToUtf8(page.StatusText()));
            return std::nullopt;
        }
        if (!m_first)
            m_first = ValidatorsOf(page);
        return FetchedPage{QString::fromStdU16String(page.pageUtf16).toStdString(), AnsiToUtf8(page.finalAddress)};
    }

    PageFetch Fetcher()
    {
        return [this](const std::string& address, std::string* why) { return Fetch(address, why); };
    }

    const std::optional<PageValidators>& First() const { return m_first; }

private:
    const BookPageOptions& m_options;
    std::chrono::steady_clock::time_point m_lastStart;
    std::optional<PageValidators> m_first;
};

// What a table of contents that is one page of its own keeps to be asked with: its
// validators and what it gave; none for a table on the book page or over several pages.
std::optional<PageValidators> TocValidators(std::optional<PageValidators> validators, const BookPageResult& result,
                                            const std::string& bookAddress)
{
    if (!validators || !result.found || result.tocPages != 1 || result.tocAddress.empty() ||
        result.tocAddress == bookAddress || (validators->etag.empty() && validators->lastModified.empty()))
        return std::nullopt;
    validators->chapter = result.chapter;
    validators->time = result.time;
    validators->layer = result.layer;
    validators->status = result.status;
    return validators;
}

// The book's table of contents read directly, as its route says, the book page left alone.
BookPageResult ReadTocDirectly(TextView address, const BookPageOptions& options)
{
    const TocRoute& route = *options.tocRoute;
    BookPageResult result;
    result.readTocDirectly = true;
    // What the book page gave beside the chapter stands until it is read again.
    result.time = route.time;
    result.bookName = route.bookName;
    result.status = route.status;
    const Text tocAddress = Utf8ToAnsi(route.tocAddress);
    const auto started = std::chrono::steady_clock::now();
    HttpResult response = NativeHttpRequest(tocAddress, PageRequest(options, RequestLines(route.validators, options)));
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
    result.charset = response.charset;
    if (response.reason.empty() && response.statusCode == 304 && route.validators) {
        result.httpStatus = 304;
        if (!route.validators->finalAddress.empty() && response.finalAddress != route.validators->finalAddress) {
            result.reason = "the table of contents moved";
            return result;
        }
        // Not modified: the table gives what it gave, and nothing is read.
        result.found = true;
        result.scope = FailureScope::None;
        result.notModified = true;
        result.chapter = route.validators->chapter;
        result.layer = route.validators->layer;
        result.tocAddress = route.tocAddress;
        result.tocPages = 1;
        result.tocVariables = route.variables;
        result.tocValidators = route.validators;
        qCDebug(lcFetch).noquote() << "table of contents of" << LoggedAddress(address) << "not modified (" << ms
                                   << "ms)";
        return result;
    }
    if (ReadFailure(response, result, tocAddress, ms))
        return result;
    result.httpStatus = response.statusCode;
    TocPages pages(options, started);
    const std::optional<PageValidators> validators = ValidatorsOf(response);
    const BookPageSite site{AnsiToUtf8(address), std::string(), pages.Fetcher()};
    ReadChapterFromToc(std::move(response.pageUtf16), route.tocAddress, AnsiToUtf8(response.finalAddress),
                       *options.source, route.variables, result, options.cancel, site);
    if (!result.found) {
        result.scope = FailureScope::Book;
        return result;
    }
    if (result.chapter != route.chapter &&
        options.source->updateTime.find_first_not_of(" \t\r\n") != std::string::npos) {
        // A new chapter: its time is on the book page, and the old one's would be wrong.
        result.found = false;
        result.scope = FailureScope::Book;
        result.reason = "a new chapter: the book page gives its time";
        return result;
    }
    result.scope = FailureScope::None;
    result.tocValidators = TocValidators(validators, result, site.address);
    qCDebug(lcFetch).noquote() << "table of contents of" << LoggedAddress(address) << "read in" << ms << "ms";
    return result;
}

} // namespace

BookPageResult ReadBookPage(TextView address, const BookPageOptions& options)
{
    if (options.tocRoute && options.source && options.source->CanRun()) {
        BookPageResult direct = ReadTocDirectly(address, options);
        if (direct.found || direct.scope == FailureScope::Host ||
            (options.cancel && options.cancel->load(std::memory_order_relaxed)))
            return direct;
        // The table failed or moved: the book page says where it is now.
        qCDebug(lcFetch).noquote() << "table of contents of" << LoggedAddress(address)
                                   << "gave nothing; the book page is read";
        BookPageOptions whole = options;
        whole.tocRoute.reset();
        return ReadBookPage(address, whole);
    }
    BookPageResult result;
    const auto started = std::chrono::steady_clock::now();
    HttpResult response = NativeHttpRequest(address, PageRequest(options, RequestLines(options.validators, options)));
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
    // The status of the response, also when its body then broke off.
    result.httpStatus = response.statusCode;
    result.reason = response.reason;
    result.charset = response.charset;
    const bool transferFailed = !result.reason.empty();
    result.finalAddress = response.finalAddress;
    if (!transferFailed && result.httpStatus == 304 && options.validators &&
        !options.validators->finalAddress.empty() && response.finalAddress != options.validators->finalAddress) {
        // The validators were for a page elsewhere: what they stood for may not be this page.
        qCDebug(lcFetch).noquote() << "book page" << LoggedAddress(address)
                                   << "not modified at another address; read whole";
        BookPageOptions whole = options;
        whole.validators.reset();
        return ReadBookPage(address, whole);
    }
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
    if (ReadFailure(response, result, address, ms))
        return result;
    if (result.charset.empty())
        result.charset = "GBK"; // the program's own text: the page is kept as it came
    const PageValidators validators = ValidatorsOf(response);
    result.etag = validators.etag;
    result.lastModified = validators.lastModified;
    const std::size_t characters = response.pageUtf16.size();
    // A source's table of contents may be on pages of its own.
    TocPages pages(options, started);
    const BookPageSite site{AnsiToUtf8(address), AnsiToUtf8(response.finalAddress), pages.Fetcher()};
    ReadChapter(std::move(response.pageUtf16), options.rule, result, options.cancel, options.source, &site);
    if (!result.tocAddress.empty() && result.tocAddress != site.address) {
        // The chapter came from other pages: the book page not changing says nothing of them.
        result.etag.clear();
        result.lastModified.clear();
        result.tocValidators = TocValidators(pages.First(), result, site.address);
    }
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

std::string ReaderFailureText(const std::string& reason)
{
    QString text = QString::fromStdString(reason);
    // A paused host's reason goes on with when the pause ends: only its start is reworded.
    if (reason.starts_with("连接被拒绝")) {
        text = QStringLiteral("网站拒绝连接") + QString::fromStdString(reason.substr(std::string("连接被拒绝").size()));
    } else if (reason.starts_with("找不到主机")) {
        text = QStringLiteral("找不到网站") + QString::fromStdString(reason.substr(std::string("找不到主机").size()));
    } else if (reason.starts_with("HTTP ") && reason.size() >= 8) {
        // "HTTP 503 Service Unavailable", as the book check words a status.
        bool isNumber = false;
        const int status = QString::fromStdString(reason.substr(5, 3)).toInt(&isNumber);
        if (isNumber) {
            const QString what = status == 404 || status == 410   ? QStringLiteral("页面不存在")
                                 : status == 401 || status == 403 ? QStringLiteral("网站拒绝访问")
                                 : status == 429                  ? QStringLiteral("访问过于频繁")
                                 : status == 503                  ? QStringLiteral("网站暂时不可用")
                                                                  : QStringLiteral("网站出错");
            const QString words = QString::fromStdString(reason.substr(8)).trimmed();
            text = what + QStringLiteral("（HTTP %1）").arg(status) +
                   (words.isEmpty() ? QString() : QStringLiteral("：") + words);
        }
    }
    // A tooltip line does not wrap by itself: a server's long words would make it as wide as the screen.
    QString wrapped;
    int column = 0;
    for (const QChar c : std::as_const(text)) {
        if (c == u'\n') {
            column = 0;
        } else if (column == kFailureLineChars) {
            wrapped += u'\n';
            column = 0;
        }
        wrapped += c;
        if (c != u'\n')
            ++column;
    }
    return wrapped.toStdString();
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
