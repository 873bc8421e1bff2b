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

/// Which reading layer found a chapter.
enum class LayerKind {
    None,      ///< none did
    Rule,      ///< a site's rule, named by its section
    Tags,      ///< the page's og:novel tags
    BuiltIn,   ///< the built-in pattern
    Source,    ///< a book source's lastChapter, named by the source
    SourceToc, ///< a book source's table of contents, named by the source
};

struct ReadingLayer
{
    LayerKind kind = LayerKind::None;
    std::string name{}; ///< the rule's section or the source's name (UTF-8); "" for the others

    bool empty() const { return kind == LayerKind::None; }
    /// The layer as the check command prints it: the section's name, "og:novel", "built-in",
    /// "source: <name>", "source toc: <name>"; "" for none.
    std::string Id() const;
    bool operator==(const ReadingLayer&) const = default;
};

struct ChapterReading
{
    bool found = false; ///< a chapter was read
    Text chapter;       ///< GBK, set when found
    Text time;
    std::string reason; ///< why nothing was found, in words for the reader (UTF-8)
    /// Which reading layer found the chapter.
    ReadingLayer layer;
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
    /// How many pages of the table were read, and the variables the book page left for them
    /// (before the table's own puts): a later read that goes to the table directly starts
    /// from these.
    int tocPages = 0;
    RuleVariables tocVariables;
};

/// What the reader calls a reading layer (UTF-8): "页面标记" for the tags, "内置规则" for the
/// built-in pattern, "书源 <name>" for a source ("书源 <name>（目录）" when it read its table
/// of contents), the section's name for a rule.
std::string ReadingLayerName(const ReadingLayer& layer);

} // namespace qw
