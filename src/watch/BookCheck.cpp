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
// lines; the routine adds the rest (the encodings it takes among them) in their order.
Text RequestLines(const std::optional<PageValidators>& validators, const BookSource* source)
{
    // Each line goes in after a line break; the first one's is dropped at the end.
    bool sourceAgent = false;
    const Text sourceLines = source ? SourceHeaderLines(*source, &sourceAgent) : Text();
    Text lines = sourceAgent ? sourceLines : "\r\n" + Text(kUserAgentLine) + sourceLines;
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
            .charsetLabel = options.rule ? options.rule->charset : Text(),
            .limits = options.limits,
            .pageForm = PageForm::Utf16,
            .decodeContent = true};
}

} // namespace

Text SourceHeaderLines(const BookSource& source, bool* hasUserAgent)
{
    static constexpr std::string_view kOwnLines[] = {
        "accept-encoding", "if-none-match",     "if-modified-since", "host",
        "content-length",  "transfer-encoding", "connection",        "te",
        "upgrade"};
    Text lines;
    for (const auto& [name, value] : source.headers) {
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

BookPageResult ReadBookPage(TextView address, const BookPageOptions& options)
{
    BookPageResult result;
    const auto started = std::chrono::steady_clock::now();
    HttpResult response =
        NativeHttpRequest(address, PageRequest(options, RequestLines(options.validators, options.source)));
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
    if (!result.lastModified.empty() && !SecondsBefore(result.lastModified, HeaderValue(*response.headers, "Date")))
        result.lastModified.clear();
    const std::size_t characters = response.pageUtf16.size();
    // A source's table of contents may be on pages of its own: each asked for as the book
    // page was, and no sooner after the last request than the site allows.
    auto lastStart = started;
    const auto interval = std::chrono::seconds(options.rule ? options.rule->leastIntervalSeconds : 0);
    BookPageSite site{
        AnsiToUtf8(address), AnsiToUtf8(response.finalAddress),
        [&](const std::string& pageAddress, std::string* why) -> std::optional<FetchedPage> {
            while (std::chrono::steady_clock::now() < lastStart + interval) {
                if (options.cancel && options.cancel->load()) {
                    *why = "已取消";
                    return std::nullopt;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            lastStart = std::chrono::steady_clock::now();
            HttpResult page = NativeHttpRequest(Utf8ToAnsi(pageAddress),
                                                PageRequest(options, RequestLines(std::nullopt, options.source)));
            if (!page.reason.empty()) {
                *why = page.reason;
                return std::nullopt;
            }
            if (page.statusCode < 200 || page.statusCode > 299) {
                *why = "HTTP " + ShownUtf8(AnsiToUtf8(page.StatusText()));
                return std::nullopt;
            }
            return FetchedPage{QString::fromStdU16String(page.pageUtf16).toStdString(), AnsiToUtf8(page.finalAddress)};
        }};
    ReadChapter(std::move(response.pageUtf16), options.rule, result, options.cancel, options.source, &site);
    if (!result.tocAddress.empty() && result.tocAddress != site.address) {
        // The chapter came from other pages: the book page not changing says nothing of them.
        result.etag.clear();
        result.lastModified.clear();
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
