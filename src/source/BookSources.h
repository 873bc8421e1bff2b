#pragma once
// The "book source" files readers of Chinese web novels share: a JSON array of sources, each
// naming a site (bookSourceUrl) and saying in a small rule language where a book page holds
// its newest chapter (ruleBookInfo.lastChapter). Only what reading that chapter needs is
// kept; a source whose rules would need a script or variables is kept too, marked with why
// it cannot run, so the reader can be told.

#include "source/JavaRegex.h"
#include "text/Text.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qw {

struct BookSource
{
    std::string url; ///< bookSourceUrl, the source's identity (UTF-8, as written)
    std::string name;
    std::string group;
    bool enabled = true;
    std::string urlPattern; ///< bookUrlPattern: a regular expression over a whole book address
    int customOrder = 0;
    /// Header lines to send with the page request, in the file's order, without `proxy`.
    std::vector<std::pair<std::string, std::string>> headers;
    bool cookieJar = true;
    std::string init; ///< ruleBookInfo's rules; "" when absent
    std::string lastChapter;
    std::string updateTime;
    std::string tocUrl; ///< ruleBookInfo.tocUrl: where the table of contents is; blank: the book page
    /// The puts of the fields whose values are not needed, in the order they run: those of
    /// name, author, kind and wordCount before lastChapter, those of intro and coverUrl after.
    std::string putsBefore;
    std::string putsAfter;
    /// ruleBookInfo.name, run only when a rule reads @get:{bookName}.
    std::string bookNameRule;
    /// ruleToc's rules for the newest chapter: the entries (a leading "-" reverses them), each
    /// entry's title, and the next pages of the table of contents.
    std::string chapterList;
    std::string chapterName;
    std::string nextTocUrl;
    /// Why the source cannot run (in words for the reader); "" when it can.
    std::string unsupported;
    /// What of a running source is left out, and why ("updateTime needs a script"); "" for nothing.
    std::string leftOut;
    /// lastChapter cannot run here (a script in it) or is blank: only the table of contents
    /// gives the newest chapter.
    bool lastChapterRefused = false;
    /// Why the table of contents cannot be read ("" when it can): a source whose lastChapter
    /// runs still runs without it.
    std::string tocUnsupported;

    bool Runs() const { return enabled && CanRun(); }
    /// Its rules can run here; whether it is enabled is the finder's concern (a book that
    /// names its source is read by it even when it is disabled).
    bool CanRun() const { return unsupported.empty(); }
    /// The table of contents is read when lastChapter gives nothing.
    bool ReadsToc() const { return tocUnsupported.empty(); }
};

class BookSources
{
public:
    /// The sources of a file's text: strict JSON, an array of source objects or one object.
    /// An object without a bookSourceUrl is no source and is left out; a later source of the
    /// same bookSourceUrl takes the earlier one's place. A text that is not such JSON gives
    /// no sources and says why in `error`.
    static BookSources Parse(std::string_view json, std::string* error = nullptr);

    const std::vector<BookSource>& Sources() const { return m_sources; }

    /// The source for a book address (GBK), among the enabled ones: the first whose
    /// bookSourceUrl equals the address's base (up to the first "/" after the host) exactly;
    /// else the first whose bookUrlPattern matches the whole address, by ascending
    /// customOrder and in file order among equals (a pattern that does not compile matches
    /// nothing); else the first, in file order, whose bookSourceUrl has the address's origin
    /// (scheme, host and port, with http and https alike and a leading "www." aside). Null
    /// when none does. It may be one that cannot run.
    const BookSource* ForAddress(TextView address) const;
    /// The source whose bookSourceUrl is `url` byte for byte (UTF-8), enabled or not; null
    /// when there is none.
    const BookSource* ByUrl(std::string_view url) const;

private:
    struct Origin
    {
        std::string host; ///< without a leading "www."
        int port = 0;     ///< 0 for the scheme's own
        bool operator==(const Origin&) const = default;
    };
    static std::optional<Origin> OriginOf(TextView address);

    std::vector<BookSource> m_sources;
    std::vector<std::optional<Origin>> m_origins;     ///< each source's bookSourceUrl's
    std::vector<std::optional<JavaRegex>> m_patterns; ///< each source's bookUrlPattern, compiled
    std::vector<std::size_t> m_patternOrder;          ///< the sources with a pattern, by customOrder
};

/// A source file larger than this is not read.
constexpr long long kMaxBookSourcesBytes = 16ll << 20;

/// What importing a source file did.
struct SourceImport
{
    std::string error;  ///< why nothing was imported ("" when it was)
    std::string merged; ///< the sources file's new text (UTF-8 JSON)
    int imported = 0;   ///< sources taken from the imported file
    int runnable = 0;   ///< of those, how many can run
    /// The others: each one's name and why it cannot run.
    std::vector<std::pair<std::string, std::string>> refused;
};

/// `imported` (a source file's text) merged into `existing` (the sources file's text, "" for
/// none) by bookSourceUrl: an imported source takes the place of the one it names, a new one
/// comes last. Every field of every source is kept as written. Either text over
/// kMaxBookSourcesBytes, or not a source file, imports nothing.
SourceImport MergeBookSources(std::string_view existing, std::string_view imported);

/// What the reader is told of an import (UTF-8, plain text): how many sources were imported,
/// how many can run, and the reasons for the others (the first 20 of them).
std::string ImportSummary(const SourceImport& result);

/// Why a rule of the reading layer cannot run here ("needs a script", "needs variables"),
/// or "" when it can: JavaScript (<js>, @js:, a {{…}} that holds no rule, java.) and the
/// variables of a search (@get:, @put:) are never run.
std::string UnsupportedRule(std::string_view rule);

} // namespace qw
