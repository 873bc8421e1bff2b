#pragma once
// The check of one book's page: the newest chapter and its update time are read from the
// page with the site's pattern. ReadBookPage runs on any thread and says how the check
// went; CheckBook puts a good result into the book's row.

#include "http/TransferFault.h"
#include "read/ChapterReader.h"
#include "read/ChapterReading.h"
#include "read/SiteRules.h"
#include "storage/ProgramConfig.h"
#include "text/Text.h"
#include "watch/BookSettings.h"
#include "watch/BookTable.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qw {

/// A real book page is well under 1 MiB; a longer one is a failed read for that book, so a
/// hostile page cannot take the machine's memory on its way to the pattern.
constexpr std::size_t kMaxBookPageBytes = 8u << 20;

/// Whose failure a failed check is. A page that cannot be read is its book's; a site that
/// cannot be reached, or that asks to be left alone, is its host's.
enum class FailureScope { None, Book, Host };

/// Every page read ends: two minutes from the start of the request at most, and at least
/// 128 bytes a second over each 15 seconds once the response has begun.
inline constexpr TransferLimits kBookPageLimits{
    .overall = std::chrono::minutes(2), .lowestBytesPerSecond = 128, .speedWindow = std::chrono::seconds(15)};
/// Silence in either direction for this long ends a page read.
inline constexpr std::chrono::seconds kBookPageSilence{30};

/// kBookPageLimits as the program's configuration scales them (ScaledLimit).
TransferLimits BookPageLimits();

/// A validator longer than this is not sent back.
inline constexpr std::size_t kMaxValidatorBytes = 256;

/// What an earlier read of a page left to ask with: its validators, sent back so that the
/// site may answer 304 (not modified), and what that read found, which a 304 stands for.
struct PageValidators
{
    Text etag{};         ///< as the site sent it; "" when it sent none
    Text lastModified{}; ///< as the site sent it; "" when it sent none
    Text chapter{};
    Text time{};
    ReadingLayer layer{};
    Text status{};
    /// Where the page they came with finally came from; a 304 from elsewhere (the book moved,
    /// its redirect changed) is not trusted. "" when unknown.
    Text finalAddress{};
    bool operator==(const PageValidators&) const = default;
};

/// What a book page's check found: the reading, and how its request went.
struct BookPageResult : ChapterReading
{
    int httpStatus = 0; ///< 0 when no response came
    /// None when found; Host for no connection, a 429 or 503 and any Retry-After; Book for
    /// everything else that went wrong with this one page.
    FailureScope scope = FailureScope::Book;
    /// A host failure because the host could not be reached at all (lookup, refused,
    /// connect time-out, TLS, reset before any response).
    bool connectionFailure = false;
    /// The wait a failed response asked for (Retry-After).
    std::optional<std::chrono::seconds> retryAfter;
    std::string charset; ///< the encoding the page was read in (its WHATWG name), when one came
    /// The site said the page did not change (304): the chapter, time and layer are the
    /// validators' and nothing was read.
    bool notModified = false;
    /// The page's validators, when it was read and came with them (plain ASCII, at most
    /// kMaxValidatorBytes; anything else is not kept). A Last-Modified within a second of the
    /// response's Date is not kept: a page made twice in that second would look unchanged.
    Text etag;
    Text lastModified;
    /// The address the page finally came from (after redirects): validators hold for it.
    Text finalAddress;
    /// The read went to the book's table of contents directly (BookPageOptions::tocRoute);
    /// the book page itself was not asked for.
    bool readTocDirectly = false;
    /// The validators of the table of contents when it is one page of its own, with what
    /// that page gave (the chapter, the layer); none otherwise.
    std::optional<PageValidators> tocValidators;
};

/// What going to a book's table of contents directly needs: where the table is, what the
/// book page gave beside it at its last read, and the table's own validators.
struct TocRoute
{
    std::string tocAddress{}; ///< the table's first page (UTF-8)
    Text chapter{};           ///< what the table gave at its last read
    RuleVariables variables{};
    Text time{};
    Text bookName{};
    Text status{};
    std::optional<PageValidators> validators{}; ///< the table's, when it is one page
};

struct BookPageOptions
{
    /// False off the window's thread: the request then hands out no window events.
    bool handleEvents = true;
    const std::atomic<bool>* cancel = nullptr;
    /// The site's reading rule; null: the built-in pattern and the page's own charset.
    const SiteRule* rule = nullptr;
    /// The book source for the address, read after the rule; its header lines go with the
    /// request (its User-Agent in place of ours). Null: none.
    const BookSource* source = nullptr;
    TransferLimits limits = BookPageLimits();
    /// kBookPageSilence, scaled as the limits are.
    std::chrono::milliseconds silence = ScaledLimit(kBookPageSilence);
    /// Sent back as If-None-Match and If-Modified-Since; a 304 then reads as this.
    std::optional<PageValidators> validators = std::nullopt;
    /// The book's table of contents is known to be on a page of its own: it is read
    /// directly (with its validators), and the book page only when it fails or moves.
    std::optional<TocRoute> tocRoute = std::nullopt;
    /// The book's own request options: a charset in place of the rule's and the page's, and
    /// header lines after the source's. Null: none.
    const BookSetting* setting = nullptr;
};

/// Whose failure a failed read is, from how its transfer failed (None when it ended), its
/// final status and whether the response asked for a wait.
FailureScope ScopeOfFailure(TransferFault fault, int httpStatus, bool askedToWait);

/// Fetches the page at `address` and reads its chapter, asking for it compressed (decoded
/// here) and, with `validators`, only if it changed. With a `tocRoute`, its table of contents
/// is read instead; the book page after all when the table cannot be read or gives nothing
/// (a failure of the host aside, which the book page would not mend), and when it gives a
/// new chapter whose time the book page says. Nothing is found when the page cannot
/// be fetched or is cut short, is larger than kMaxBookPageBytes once decoded, comes with a
/// status other than 2xx (304 with validators aside), or does not match (a rule's pattern
/// that does not compile says so).
BookPageResult ReadBookPage(TextView address, const BookPageOptions& options = {});

/// The value of a Retry-After header (delay seconds or an HTTP date) as a wait from `now`,
/// at most a day; absent when it is neither.
std::optional<std::chrono::seconds> RetryAfterDelay(TextView value, std::chrono::system_clock::time_point now);

/// The request lines a source adds: each header line that is a plain token name and a value
/// on one line, without the lines the program writes itself (encodings, validators, host,
/// length, connection); its User-Agent, if any, stands for ours.
Text SourceHeaderLines(const BookSource& source, bool* hasUserAgent = nullptr);
/// The same for any header lines (a source's, a book's own).
Text HeaderLines(const std::vector<std::pair<std::string, std::string>>& headers, bool* hasUserAgent = nullptr);

/// A failed read's reason (UTF-8) as the reader is told it, in a row's tooltip and in the add
/// dialog: in Chinese first ("网站出错（HTTP 500）", "网站拒绝连接", "找不到网站"), the
/// server's own words after it, lines wrapped at kFailureLineChars characters.
std::string ReaderFailureText(const std::string& reason);
inline constexpr int kFailureLineChars = 40;

/// Fills columns 2 and 3 of `row` from ReadBookPage; leaves them alone when nothing is found.
void CheckBook(BookTable& list, int row, TextView address);

} // namespace qw
