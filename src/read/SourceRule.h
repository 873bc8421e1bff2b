#pragma once
// One book page as a book source's rules read it. The page is parsed once, as HTML or as
// JSON, when a rule first needs it; an init rule may put a part of it in its place. A rule
// is trimmed, its mode chosen by its prefix or the page (default syntax, @CSS:, XPath,
// JSONPath), its {{…}} templates filled, its "##regex##replacement" applied, and references
// decoded last. Each evaluation has a search's time budget and bounded memory.

#include "read/HtmlDocument.h"
#include "read/RuleVariables.h"

#include <QJsonValue>

#include <atomic>
#include <chrono>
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

    /// Runs a source's init rule; what it picks becomes the context of the later rules. False,
    /// with the reason, when the page fails (a script, an error, an AllInOne pattern that finds
    /// nothing). A blank rule changes nothing.
    bool Init(std::string_view rule, std::string* error = nullptr);

    /// The rule's text over the page ("" when it finds nothing); nullopt, with the reason,
    /// when it cannot run here or fails.
    std::optional<std::string> Evaluate(std::string_view rule, std::string* error = nullptr);

    /// Where the page came from: "abs:" attributes resolve against it. Set before the first rule.
    void SetAddress(std::string address) { m_address = std::move(address); }

    /// Where the rules' "@put:{…}" store and "@get:{…}" read; without it, puts are run and
    /// forgotten and gets give "". The variables outlive the page (a book's pages share them).
    void UseVariables(RuleVariables* variables) { m_variables = variables; }
    /// Runs only the rule's puts, as for the fields whose value is not needed.
    bool EvaluatePuts(std::string_view rule, std::string* error = nullptr);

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
    /// next pages `nextTocUrl` names on the page. nullopt, with the reason, when a rule cannot
    /// run or fails. One budget holds for the whole page.
    std::optional<TocPage> ReadToc(std::string_view chapterList, std::string_view chapterName,
                                   std::string_view nextTocUrl, std::string* error = nullptr);

private:
    enum class Mode { Default, Css, XPath, Json };
    /// One entry of a table of contents: an element, a JSON value, or a pattern's groups.
    struct TocEntry
    {
        xmlNodePtr node = nullptr;
        QJsonValue json;
        std::optional<std::vector<std::string>> groups;
    };
    std::optional<std::vector<TocEntry>> TocEntries(std::string_view list, std::string* error);
    /// The elements an element rule (its mode's prefix still on) picks, its pieces combined.
    std::optional<std::vector<xmlNodePtr>> Elements(Mode mode, std::string_view body, std::string* error);
    std::optional<std::string> OnEntry(const TocEntry& entry, std::string_view rule, std::string* error);
    std::optional<std::string> Run(std::string_view rule, int depth, std::string* error);
    /// `rule` without its puts, each put's values run and stored first.
    std::optional<std::string> WithoutPuts(std::string_view rule, int depth, std::string* error);
    std::optional<std::string> Filled(std::string_view text, int depth, std::string* error);
    std::optional<std::vector<std::string>> Strings(Mode mode, std::string_view rule, std::string* error);
    std::optional<std::string> AllInOneField(std::string_view rule, std::string* error);
    Mode ModeOf(std::string_view& rule);
    const std::vector<xmlNodePtr>& Nodes();
    const QJsonValue& Json();
    void SetHtml(std::string html);

    std::string m_text; ///< the page, or what init left of it
    std::string m_address;
    std::unique_ptr<HtmlDocument> m_html;
    std::vector<xmlNodePtr> m_nodes;
    bool m_isJson = false;
    std::optional<QJsonValue> m_json;
    std::optional<std::vector<std::string>> m_groups; ///< an AllInOne init's groups
    RuleVariables* m_variables = nullptr;
    const std::atomic<bool>* m_cancel;
    std::chrono::milliseconds m_budget;
};

/// `utf8` with HTML 4's named references (";" required, letter case kept), "&#ddd;" and
/// "&#xhh;" decoded once; "&apos;" stays, as the sources' reader leaves it.
std::string DecodeHtmlReferences(std::string_view utf8);

/// `subject` after "##regex##replacement": every match replaced, or with `firstOnly` only the
/// first match's replacement. A pattern that does not compile, or a replacement Java would
/// refuse, falls back to replacing the pattern's text literally (the replacement itself,
/// for the first match). nullopt, with the reason, when the search runs out of budget.
std::optional<std::string> JavaReplace(std::string_view subject, std::string_view pattern, std::string_view replacement,
                                       bool firstOnly, std::string* error = nullptr);

} // namespace qw
