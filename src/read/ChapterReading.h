#pragma once
// What reading a book page found: its newest chapter and the chapter's time, which reading
// layer found them, and what else the page says of the book. Every layer fills it alike.

#include "source/RuleBudget.h"
#include "source/RuleVariables.h"
#include "text/Text.h"

#include <chrono>
#include <string>
#include <string_view>

namespace qw {

struct ChapterReading
{
    bool found = false; ///< a chapter was read
    Text chapter;       ///< GBK, set when found
    Text time;
    std::string reason; ///< why nothing was found, in words for the reader (UTF-8)
    /// Which reading layer found the chapter (UTF-8): the rule's section name, kTagsLayer or
    /// kBuiltInLayer; "" when none did.
    std::string layer;
    /// The book's name as the page gives it (og:novel:book_name, else the page title up to its
    /// first separator), GBK; "" when it gives none.
    Text bookName;
    /// The book's status as the page's og:novel:status or the rule's 状态规则 gives it (GBK,
    /// shown text); "" when none.
    Text status;
    /// A book source read the chapter from its table of contents: the table's first page
    /// (UTF-8), and whether the read stopped at its bound of pages before the table's end.
    std::string tocAddress;
    bool tocCut = false;
    /// How many pages of the table were read, and the variables the book page left for them:
    /// a later read that goes to the table directly starts from these.
    int tocPages = 0;
    RuleVariables tocVariables;
};

/// The names of the layers that read a page without a rule of the reader's.
inline constexpr const char* kTagsLayer = "og:novel";
inline constexpr const char* kBuiltInLayer = "built-in";
/// A book source's layer is this and the source's name; the second when the source read
/// its table of contents.
inline constexpr std::string_view kSourceLayer = "source: ";
inline constexpr std::string_view kSourceTocLayer = "source toc: ";

/// What the reader calls a reading layer (UTF-8): "页面标记" for the tags, "内置规则" for the
/// built-in pattern, "书源 <name>" for a source ("书源 <name>（目录）" when it read its table
/// of contents), the section's name for a rule.
std::string ReadingLayerName(const std::string& layer);

} // namespace qw
