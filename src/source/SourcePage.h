#pragma once
// One book page as a book source's rules read it. The page is parsed once, as HTML or as
// JSON, when a rule first needs it; an init rule may put a part of it in its place. A rule
// is trimmed, its mode chosen by its prefix or the page (default syntax, @CSS:, XPath,
// JSONPath), its {{…}} templates filled, its "##regex##replacement" applied, and references
// decoded last. Each evaluation has a search's time budget and bounded memory.

#include "source/RuleResult.h"
#include "source/RuleVariables.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qw {

class SourcePage
{
public:
    /// The page's text (UTF-8). `cancel`, when set, ends an evaluation early.
    explicit SourcePage(std::string utf8, const std::atomic<bool>* cancel = nullptr,
                        std::chrono::milliseconds budget = std::chrono::seconds(2));
    ~SourcePage();
    SourcePage(const SourcePage&) = delete;
    SourcePage& operator=(const SourcePage&) = delete;

    /// Runs a source's init rule; what it picks becomes the context of the later rules. The
    /// reason when the page fails (a script, an error, an AllInOne pattern that finds
    /// nothing). A blank rule changes nothing.
    RuleResult<Done> Init(std::string_view rule);

    /// The rule's text over the page ("" when it finds nothing), or why it cannot run here or
    /// fails.
    RuleResult<std::string> Evaluate(std::string_view rule);

    /// How many page trees this process has built: what a read saved by not parsing shows in.
    static std::uint64_t TreesBuilt();

    /// Where the page came from: "abs:" attributes resolve against it. Set before the first rule.
    void SetAddress(std::string address);

    /// Where the rules' "@put:{…}" store and "@get:{…}" read; without it, puts are run and
    /// forgotten and gets give "". The variables outlive the page (a book's pages share them).
    void UseVariables(RuleVariables* variables);
    /// Runs only the rule's puts, as for the fields whose value is not needed.
    RuleResult<Done> EvaluatePuts(std::string_view rule);

    /// What one page of a table of contents gives the newest chapter.
    struct TocPage
    {
        /// The entries were asked for in reverse ("-" before chapterList): the newest is the
        /// first entry of the first page that has one, not the last of the last.
        bool reversed = false;
        /// Whether the page has entries at all (titled or not).
        bool hasEntries = false;
        /// The title of the page's newest entry, CR and LF deleted (UTF-8): its last entry
        /// with a title, or its first when reversed; absent when no entry has one.
        std::optional<std::string> newest;
        /// The next pages' addresses as nextTocUrl gives them (unresolved, trimmed, each once).
        std::vector<std::string> next;
    };
    /// Reads the page as a page of a book's table of contents: the entries `chapterList`
    /// picks (a leading "-" reverses them, a "+" does nothing; elements, the items of a JSON
    /// list, or with a leading ":" each match of the last of its patterns), the title
    /// `chapterName` gives on each, from the newest end only until one has a title, and the
    /// next pages `nextTocUrl` names on the page; the reason when a rule cannot run or fails.
    /// One budget holds for the whole page.
    RuleResult<TocPage> ReadToc(std::string_view chapterList, std::string_view chapterName,
                                std::string_view nextTocUrl);

private:
    /// The page's tree and the rules' machinery, none of it seen outside the module.
    class Rules;
    std::unique_ptr<Rules> m_rules;
};

/// `utf8` with HTML 4's named references (";" required, letter case kept), "&#ddd;" and
/// "&#xhh;" decoded once; "&apos;" stays, as the sources' reader leaves it.
std::string DecodeHtmlReferences(std::string_view utf8);

/// `subject` after "##regex##replacement": every match replaced, or with `firstOnly` only the
/// first match's replacement. A pattern that does not compile, or a replacement Java would
/// refuse, falls back to replacing the pattern's text literally (the replacement itself,
/// for the first match). The reason when the search runs out of budget.
RuleResult<std::string> JavaReplace(std::string_view subject, std::string_view pattern, std::string_view replacement,
                                    bool firstOnly);

} // namespace qw
