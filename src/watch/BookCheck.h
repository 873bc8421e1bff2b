#pragma once
// The check of one book's page: the newest chapter and its update time are read from the
// page with the site's pattern. ReadBookPage runs on any thread and says how the check
// went; CheckBook puts a good result into the book's row.

#include "http/TransferFault.h"
#include "storage/ProgramConfig.h"
#include "text/Text.h"
#include "watch/BookTable.h"
#include "watch/SiteRules.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

namespace qw {

/// The pattern over the page source: the chapter link's text, the separator markup and the
/// time element, on one line.
extern const TextView kBookPagePattern;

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

struct BookPageResult
{
    bool found = false; ///< a chapter was read from a whole 2xx page
    Text chapter;       ///< GBK, set when found
    Text time;
    std::string reason; ///< why nothing was found, in words for the reader (UTF-8)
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
    /// Which reading layer found the chapter (UTF-8): the rule's section name, kTagsLayer or
    /// kBuiltInLayer; "" when none did.
    std::string layer;
    /// The book's name as the page gives it (og:novel:book_name, else the page title up to its
    /// first separator), GBK; "" when it gives none.
    Text bookName;
    /// The site said the page did not change (304): the chapter, time and layer are the
    /// validators' and nothing was read.
    bool notModified = false;
    /// The book's status as the page's og:novel:status gives it (GBK, shown text); "" when none.
    Text status;
    /// The page's validators, when it was read and came with them (plain ASCII, at most
    /// kMaxValidatorBytes; anything else is not kept).
    Text etag;
    Text lastModified;
};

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
    std::string layer{};
    Text status{};
    bool operator==(const PageValidators&) const = default;
};

struct BookPageOptions
{
    /// False off the window's thread: the request then hands out no window events.
    bool handleEvents = true;
    const std::atomic<bool>* cancel = nullptr;
    /// The site's reading rule; null: the built-in pattern and the page's own charset.
    const SiteRule* rule = nullptr;
    TransferLimits limits = BookPageLimits();
    /// kBookPageSilence, scaled as the limits are.
    std::chrono::milliseconds silence = ScaledLimit(kBookPageSilence);
    /// Sent back as If-None-Match and If-Modified-Since; a 304 then reads as this.
    std::optional<PageValidators> validators = std::nullopt;
};

/// Whose failure a failed read is, from how its transfer failed (None when it ended), its
/// final status and whether the response asked for a wait.
FailureScope ScopeOfFailure(TransferFault fault, int httpStatus, bool askedToWait);

/// Fetches the page at `address` and reads its chapter, asking for it compressed (decoded
/// here) and, with `validators`, only if it changed. Nothing is found when the page cannot
/// be fetched or is cut short, is larger than kMaxBookPageBytes once decoded, comes with a
/// status other than 2xx (304 with validators aside), or does not match (a rule's pattern
/// that does not compile says so).
BookPageResult ReadBookPage(TextView address, const BookPageOptions& options = {});

/// The names of the layers that read a page without a rule of the reader's.
inline constexpr const char* kTagsLayer = "og:novel";
inline constexpr const char* kBuiltInLayer = "built-in";

/// What the reader calls a reading layer (UTF-8): "页面标记" for the tags, "内置规则" for the
/// built-in pattern, the section's name for a rule.
std::string ReadingLayerName(const std::string& layer);

/// What one search of one page may cost of its worker's time, across every start position.
inline constexpr std::chrono::seconds kSearchBudget{2};

/// Reads the chapter (and time) from a page by the first reading layer that finds one: the
/// site's rule (when `rule` is not null), the page's og:novel tags, the built-in pattern;
/// otherwise says why in `result.reason` (the rule's trouble when there is a rule). A
/// pattern's first match counts; an empty chapter is none. Both texts come without control characters and at most
/// kMaxShownChars characters long. A search past its budget, or stopped by `cancel`, gives up
/// ("规则太慢").
void ReadChapter(TextView page, const SiteRule* rule, BookPageResult& result,
                 const std::atomic<bool>* cancel = nullptr);
/// The same for a page already decoded into UTF-16, the way the watch reads pages: the
/// patterns search it as it is, and only what they capture, and the page head the tags and
/// the title are read from, become GBK.
void ReadChapter(std::u16string page, const SiteRule* rule, BookPageResult& result,
                 const std::atomic<bool>* cancel = nullptr);

/// The value of a Retry-After header (delay seconds or an HTTP date) as a wait from `now`,
/// at most a day; absent when it is neither.
std::optional<std::chrono::seconds> RetryAfterDelay(TextView value, std::chrono::system_clock::time_point now);

/// The name a page's title gives a book: the title up to its first "_", "-", "|" or "—".
Text PageTitleName(TextView page);

/// Fills columns 2 and 3 of `row` from ReadBookPage; leaves them alone when nothing is found.
void CheckBook(BookTable& list, int row, TextView address);

} // namespace qw
