#include "source/SourcePage.h"

#include "source/BookSources.h"
#include "source/CssSelector.h"
#include "source/DefaultRule.h"
#include "source/HtmlDocument.h"
#include "source/JavaRegex.h"
#include "source/JsonPath.h"
#include "source/RuleBudget.h"
#include "source/RuleForm.h"
#include "source/RuleResult.h"
#include "source/RuleStrings.h"
#include "source/RuleText.h"
#include "source/XPathRule.h"
#include "text/CharacterReferences.h"
#include "text/TextSearch.h"
#include <QJsonValue>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <iterator>
#include <unordered_set>

namespace qw {
namespace {

// Templates hold rules, and a rule's template could hold more: this deep at most.
constexpr int kMaxTemplateDepth = 4;

// The length of the Unicode space that starts `text`, 0 when none does: what the sources'
// reader trims a rule's own part of.
std::size_t SpaceLength(std::string_view text)
{
    if (text.empty())
        return 0;
    if (static_cast<unsigned char>(text[0]) <= 0x20)
        return 1;
    static constexpr std::string_view kSpaces[] = {
        "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83",
        "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A",
        "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80",
    };
    for (const std::string_view space : kSpaces)
        if (text.starts_with(space))
            return space.size();
    return 0;
}

std::string_view TrimmedSpaces(std::string_view text)
{
    while (const std::size_t length = SpaceLength(text))
        text.remove_prefix(length);
    // From the end: a space is at most three bytes, so look back that far for one.
    for (bool trimmed = true; trimmed && !text.empty();) {
        trimmed = false;
        for (std::size_t length = 1; length <= 3 && length <= text.size(); ++length) {
            if (SpaceLength(text.substr(text.size() - length)) == length) {
                text.remove_suffix(length);
                trimmed = true;
                break;
            }
        }
    }
    return text;
}

// The rule's pieces at each "##" that stands outside a {{…}}: the rule, the pattern, the
// replacement and, when there is a fourth, first-match mode.
std::vector<std::string> HashPieces(std::string_view rule)
{
    std::vector<std::string> pieces(1);
    for (std::size_t at = 0; at < rule.size(); ++at) {
        if (rule.substr(at, 2) == "{{") {
            const std::size_t close = rule.find("}}", at + 2);
            const std::size_t end = close == std::string_view::npos ? rule.size() : close + 2;
            pieces.back().append(rule.substr(at, end - at));
            at = end - 1;
        } else if (rule.substr(at, 2) == "##") {
            pieces.emplace_back();
            ++at;
        } else {
            pieces.back() += rule[at];
        }
    }
    return pieces;
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool HasGroupReference(std::string_view text)
{
    for (std::size_t at = 0; at + 1 < text.size(); ++at)
        if (text[at] == '$' && IsDigit(text[at + 1]))
            return true;
    return false;
}

std::string Joined(const std::vector<std::string>& strings)
{
    std::string out;
    for (const std::string& text : strings) {
        if (&text != &strings.front())
            out += '\n';
        out += text;
    }
    return out;
}

// Java's String.replace: every occurrence of `from` as plain text; absent past kMaxRuleBytes.
std::optional<std::string> LiteralReplace(std::string_view subject, std::string_view from, std::string_view to)
{
    if (from.empty())
        return std::string(subject);
    std::string out;
    std::size_t at = 0;
    for (std::size_t found = subject.find(from); found != std::string_view::npos; found = subject.find(from, at)) {
        if (out.size() + (found - at) + to.size() > kMaxRuleBytes)
            return std::nullopt;
        out.append(subject.substr(at, found - at));
        out.append(to);
        at = found + from.size();
    }
    out.append(subject.substr(at));
    return out;
}

// At most what a replacement makes of one match: its text, and a match for each "$".
std::size_t MostExpanded(std::string_view replacement, std::size_t matchLength)
{
    const auto dollars = static_cast<std::size_t>(std::count(replacement.begin(), replacement.end(), '$'));
    return replacement.size() + dollars * matchLength;
}

std::size_t CharacterLength(std::string_view text, std::size_t at)
{
    std::size_t length = 1;
    while (at + length < text.size() && (static_cast<unsigned char>(text[at + length]) & 0xC0) == 0x80)
        ++length;
    return length;
}

// An AllInOne chain, ":pattern&&pattern…" without its colon, cut into its patterns.
std::vector<std::string_view> ChainPatterns(std::string_view chain)
{
    std::vector<std::string_view> patterns;
    for (std::size_t at = 0;;) {
        const std::size_t join = chain.find("&&", at);
        // Each pattern without the blanks around it, as the sources' reader splits a chain.
        patterns.push_back(TrimmedBlanks(chain.substr(at, join == std::string_view::npos ? join : join - at)));
        if (join == std::string_view::npos)
            return patterns;
        at = join + 2;
    }
}

// Calls `each` with every match of `regex` in `subject`, left to right (an empty match steps
// past the character after it); false, with the reason, when the search runs out of budget.
template <typename Each> RuleResult<Done> ForEachMatch(const JavaRegex& regex, std::string_view subject, Each each)
{
    JavaRegex::Groups groups;
    for (std::size_t from = 0; from <= subject.size();) {
        const JavaRegex::Found found = regex.Find(subject, from, groups);
        if (found == JavaRegex::Found::None)
            return Done{};
        if (found == JavaRegex::Found::GaveUp || RuleBudgetSpent())
            return Failure{kRuleTooSlow};
        each(groups);
        const auto [begin, end] = groups[0];
        from = end > begin ? end : end + CharacterLength(subject, end);
    }
    return Done{};
}

// What a pattern of a chain hands on to the next: all its matches, joined.
RuleResult<std::string> AllMatches(const JavaRegex& regex, std::string_view subject)
{
    std::string matches;
    const RuleResult<Done> searched = ForEachMatch(regex, subject, [&](const JavaRegex::Groups& groups) {
        matches.append(subject.substr(groups[0].first, groups[0].second - groups[0].first));
    });
    if (!searched)
        return Failure{searched.Reason()};
    return matches;
}

// The end of an AllInOne chain over `subject`: each pattern but the last hands on all its
// matches, joined; the last pattern, compiled, and the text it runs over. `refusal` words a
// pattern that does not compile.
struct ChainEnd
{
    JavaRegex last;
    std::string subject;
};
template <typename Refusal>
RuleResult<ChainEnd> ChainedSubject(std::string_view chain, std::string subject, Refusal refusal)
{
    const std::vector<std::string_view> patterns = ChainPatterns(chain);
    for (std::size_t i = 0;; ++i) {
        std::string why;
        std::optional<JavaRegex> regex = JavaRegex::Compile(patterns[i], &why);
        if (!regex)
            return Failure{refusal(patterns[i], why)};
        if (i + 1 == patterns.size())
            return ChainEnd{std::move(*regex), std::move(subject)};
        auto matches = AllMatches(*regex, subject);
        if (!matches)
            return Failure{matches.Reason()};
        subject = std::move(*matches);
    }
}

} // namespace

std::string DecodeHtmlReferences(std::string_view utf8)
{
    return DecodeCharacterReferences(utf8, {.write = Utf8OfCodePoint, .keepApos = true});
}

RuleResult<std::string> JavaReplace(std::string_view subject, std::string_view pattern, std::string_view replacement,
                                    bool firstOnly)
{
    const auto literal = [&]() -> RuleResult<std::string> {
        std::optional<std::string> out =
            firstOnly ? std::optional(std::string(replacement)) : LiteralReplace(subject, pattern, replacement);
        if (!out)
            return Failure{kRuleTooLarge};
        return std::move(*out);
    };
    const std::optional<JavaRegex> regex = JavaRegex::Compile(pattern);
    if (!regex)
        return literal();
    JavaRegex::Groups groups;
    if (firstOnly) {
        switch (regex->Find(subject, 0, groups)) {
        case JavaRegex::Found::None:
            return std::string();
        case JavaRegex::Found::GaveUp:
            return Failure{kRuleTooSlow};
        case JavaRegex::Found::Match:
            break;
        }
        // The sources' reader replaces the first match within the matched text itself: the
        // pattern runs again there, where what its lookarounds and anchors saw is gone.
        const std::string matched(subject.substr(groups[0].first, groups[0].second - groups[0].first));
        switch (regex->Find(matched, 0, groups)) {
        case JavaRegex::Found::None:
            return matched;
        case JavaRegex::Found::GaveUp:
            return Failure{kRuleTooSlow};
        case JavaRegex::Found::Match:
            break;
        }
        if (MostExpanded(replacement, groups[0].second - groups[0].first) > kMaxRuleBytes) {
            return Failure{kRuleTooLarge};
        }
        const std::optional<std::string> expanded = regex->Expand(replacement, matched, groups);
        if (!expanded)
            return std::string(replacement);
        return matched.substr(0, groups[0].first) + *expanded + matched.substr(groups[0].second);
    }
    std::string out;
    std::size_t copied = 0;
    for (std::size_t from = 0; from <= subject.size();) {
        const JavaRegex::Found found = regex->Find(subject, from, groups);
        if (found == JavaRegex::Found::None)
            break;
        if (found == JavaRegex::Found::GaveUp || RuleBudgetSpent()) {
            return Failure{kRuleTooSlow};
        }
        const auto [begin, end] = groups[0];
        if (out.size() + MostExpanded(replacement, end - begin) > kMaxRuleBytes) {
            return Failure{kRuleTooLarge};
        }
        const std::optional<std::string> expanded = regex->Expand(replacement, subject, groups);
        if (!expanded)
            return literal();
        out.append(subject.substr(copied, begin - copied));
        out += *expanded;
        copied = end;
        if (out.size() > kMaxRuleBytes) {
            return Failure{kRuleTooLarge};
        }
        if (end > begin) {
            from = end;
            continue;
        }
        // An empty match: the next search starts past the character after it.
        if (end >= subject.size())
            break;
        const std::size_t length = CharacterLength(subject, end);
        out.append(subject.substr(end, length));
        copied = from = end + length;
    }
    out.append(subject.substr(std::min(copied, subject.size())));
    return out;
}

namespace {

// `text` after the rule's "##" pieces, when it has them.
RuleResult<std::string> Replaced(std::string text, const std::vector<std::string>& pieces)
{
    if (pieces.size() < 2)
        return text;
    return JavaReplace(text, pieces[1], pieces.size() > 2 ? pieces[2] : "", pieces.size() > 3);
}

// A rule's last steps: its "##" pieces, then references decoded once.
RuleResult<std::string> Finished(std::string value, const std::vector<std::string>& pieces)
{
    auto replaced = Replaced(std::move(value), pieces);
    if (replaced && replaced->find('&') != std::string::npos)
        return DecodeHtmlReferences(*replaced);
    return replaced;
}

} // namespace

class SourcePage::Rules
{
public:
    Rules(std::string utf8, const std::atomic<bool>* cancel, std::chrono::milliseconds budget);

    RuleResult<Done> Init(std::string_view rule);
    RuleResult<std::string> Evaluate(std::string_view rule);
    RuleResult<Done> EvaluatePuts(std::string_view rule);
    RuleResult<TocPage> ReadToc(std::string_view chapterList, std::string_view chapterName,
                                std::string_view nextTocUrl);

    /// One entry of a table of contents: an element, a JSON value, or a pattern's groups.
    struct TocEntry
    {
        xmlNodePtr node = nullptr;
        QJsonValue json;
        std::optional<std::vector<std::string>> groups;
    };
    RuleResult<std::vector<TocEntry>> TocEntries(std::string_view list);
    /// The elements an element rule (its mode's prefix still on) picks, its pieces combined.
    RuleResult<std::vector<xmlNodePtr>> Elements(const ModedRule& rule);
    /// An init rule by its mode: AllInOne patterns over the page's text (their last one's
    /// groups are the fields' $1, $2, …), a JSONPath whose value becomes the page, or
    /// elements written out as the page.
    RuleResult<Done> InitByPatterns(std::string_view chain);
    RuleResult<Done> InitByJsonPath(std::string_view path);
    RuleResult<Done> InitByElements(const ModedRule& rule, const std::vector<std::string>& pieces);
    RuleResult<std::string> OnEntry(const TocEntry& entry, std::string_view rule);
    RuleResult<std::string> Run(std::string_view rule, int depth);
    /// `rule` without its puts, each put's values run and stored first.
    RuleResult<std::string> WithoutPuts(std::string_view rule, int depth);
    RuleResult<std::string> Filled(std::string_view text, int depth);
    RuleResult<std::vector<std::string>> Strings(const ModedRule& rule);
    RuleResult<std::string> AllInOneField(std::string_view rule);
    ModedRule ModeOf(std::string_view rule) const { return qw::ModeOf(rule, m_isJson); }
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

SourcePage::Rules::Rules(std::string utf8, const std::atomic<bool>* cancel, std::chrono::milliseconds budget)
    : m_text(std::move(utf8)), m_cancel(cancel), m_budget(budget)
{
    const std::string_view trimmed = TrimmedBlanks(m_text);
    m_isJson =
        (trimmed.starts_with('{') && trimmed.ends_with('}')) || (trimmed.starts_with('[') && trimmed.ends_with(']'));
}

const std::vector<xmlNodePtr>& SourcePage::Rules::Nodes()
{
    if (!m_html) {
        m_html = std::make_unique<HtmlDocument>(HtmlDocument::Parse(m_text, m_address));
        m_nodes = {m_html->Root()};
    }
    return m_nodes;
}

const QJsonValue& SourcePage::Rules::Json()
{
    if (!m_json) {
        const QJsonDocument document =
            QJsonDocument::fromJson(QByteArray::fromRawData(m_text.data(), static_cast<qsizetype>(m_text.size())));
        m_json = document.isArray()    ? QJsonValue(document.array())
                 : document.isObject() ? QJsonValue(document.object())
                                       : QJsonValue();
    }
    return *m_json;
}

void SourcePage::Rules::SetHtml(std::string html)
{
    m_text = std::move(html);
    m_html.reset();
    m_nodes.clear();
    m_isJson = false;
    m_json.reset();
}

RuleResult<std::vector<std::string>> SourcePage::Rules::Strings(const ModedRule& moded)
{
    if (moded.mode == RuleMode::Default || moded.mode == RuleMode::Css)
        return EvaluateHtmlRule(moded, Nodes());
    const std::string_view rule = moded.body;
    if (moded.mode == RuleMode::Json && rule.find("{$.") != std::string_view::npos) {
        // "Ch {$.no} of {$.name}": each path's value in its place, the rest as written.
        std::string out;
        std::size_t at = 0;
        for (std::size_t open = rule.find("{$."); open != std::string_view::npos; open = rule.find("{$.", at)) {
            const std::size_t close = rule.find('}', open);
            if (close == std::string_view::npos)
                break;
            const auto value = EvaluateJsonPath(rule.substr(open + 1, close - open - 1), Json());
            if (!value)
                return Failure{value.Reason()};
            out.append(rule.substr(at, open - at));
            out += Joined(*value);
            at = close + 1;
        }
        out.append(rule.substr(at));
        return std::vector<std::string>{out};
    }
    auto combined = CombinedPieces(rule);
    if (!combined)
        return Failure{combined.Reason()};
    auto& [combinator, pieces] = *combined;
    if (combinator == Combinator::Rounds)
        pieces = {std::string(rule)}; // not a combinator in these modes
    std::vector<std::string> strings;
    RuleStrings kept;
    for (const std::string& piece : pieces) {
        const auto items =
            moded.mode == RuleMode::XPath ? EvaluateXPath(piece, Nodes()) : EvaluateJsonPath(piece, Json());
        if (!items)
            return Failure{items.Reason()};
        std::string text = Joined(*items);
        if (std::string tooMuch = RuleBytesOver(text.size()); !tooMuch.empty())
            return Failure{std::move(tooMuch)};
        if (!kept.Count(1, text.size()))
            return Failure{kept.Reason()};
        if (!text.empty()) {
            strings.push_back(std::move(text));
            if (combinator == Combinator::First)
                break;
        }
    }
    return strings;
}

RuleResult<std::string> SourcePage::Rules::Filled(std::string_view text, int depth)
{
    std::string out;
    std::size_t at = 0;
    const std::string folded = FoldedAscii(text);
    for (;;) {
        const std::size_t rule = text.find("{{", at);
        const std::size_t get = folded.find("@get:{", at);
        const std::size_t open = std::min(rule, get);
        if (open == std::string_view::npos)
            break;
        if (open == get) {
            // "@get:{key}": what a put stored under the key, as text.
            const std::size_t close = text.find('}', open + 6);
            if (close == std::string_view::npos)
                break;
            out.append(text.substr(at, open - at));
            if (m_variables)
                out += m_variables->Get(std::string(text.substr(open + 6, close - open - 6)));
            at = close + 1;
            continue;
        }
        const std::size_t close = text.find("}}", open + 2);
        if (close == std::string_view::npos)
            break;
        const std::string_view inside = TrimmedBlanks(text.substr(open + 2, close - open - 2));
        if (!inside.starts_with('@') && !inside.starts_with("$.") && !inside.starts_with("$[") &&
            !inside.starts_with("//")) {
            return Failure{"needs a script"};
        }
        if (depth >= kMaxTemplateDepth) {
            return Failure{"templates nested too deep"};
        }
        const auto value = Run(inside, depth + 1);
        if (!value)
            return Failure{value.Reason()};
        if (std::string tooMuch = RuleBytesOver(value->size()); !tooMuch.empty())
            return Failure{std::move(tooMuch)};
        out.append(text.substr(at, open - at));
        out += *value;
        at = close + 2;
        if (out.size() > kMaxRuleBytes) {
            return Failure{kRuleTooLarge};
        }
    }
    out.append(text.substr(at));
    return out;
}

RuleResult<std::string> SourcePage::Rules::WithoutPuts(std::string_view rule, int depth)
{
    const auto puts = PutsOf(rule);
    if (puts.empty())
        return std::string(rule);
    if (depth >= kMaxTemplateDepth) {
        return Failure{"variables nested too deep"};
    }
    std::string rest;
    std::size_t at = 0;
    for (const auto& [start, length] : puts) {
        const auto pairs = ParsePut(rule.substr(start + 5, length - 5));
        if (!pairs) {
            return Failure{"an @put that is not read here"};
        }
        // Each value is a rule over what the rule itself reads, stored before it runs.
        for (const auto& [key, valueRule] : *pairs) {
            auto value = Run(valueRule, depth + 1);
            if (!value)
                return Failure{value.Reason()};
            if (m_variables)
                m_variables->Put(key, std::move(*value));
        }
        rest.append(rule.substr(at, start - at));
        at = start + length;
    }
    rest.append(rule.substr(at));
    return rest;
}

RuleResult<Done> SourcePage::Rules::EvaluatePuts(std::string_view rule)
{
    const ScopedRuleBudget budget(std::chrono::steady_clock::now() + m_budget, m_cancel);
    if (const std::string why = UnsupportedRule(rule); !why.empty())
        return Failure{why};
    const auto own = WithoutPuts(TrimmedBlanks(rule), 0);
    if (!own)
        return Failure{own.Reason()};
    return Done{};
}

RuleResult<std::string> SourcePage::Rules::AllInOneField(std::string_view rule)
{
    const std::vector<std::string> pieces = HashPieces(rule);
    const std::string_view shape = pieces[0];
    std::string out;
    for (std::size_t at = 0; at < shape.size(); ++at) {
        if (shape[at] != '$' || at + 1 >= shape.size() || !IsDigit(shape[at + 1])) {
            out += shape[at];
            continue;
        }
        const std::size_t start = at;
        std::size_t number = static_cast<std::size_t>(shape[++at] - '0');
        if (at + 1 < shape.size() && IsDigit(shape[at + 1]))
            number = number * 10 + static_cast<std::size_t>(shape[++at] - '0');
        // Groups count from 1: "$0" (or "$00") is the text itself, as the sources' reader has it.
        if (number == 0)
            out.append(shape.substr(start, at + 1 - start));
        else if (number < m_groups->size())
            out += (*m_groups)[number];
        if (out.size() > kMaxRuleBytes) {
            return Failure{kRuleTooLarge};
        }
    }
    std::string value(TrimmedSpaces(out));
    return Finished(std::move(value), pieces);
}

RuleResult<std::string> SourcePage::Rules::Run(std::string_view rule, int depth)
{
    if (TrimmedBlanks(rule).empty())
        return std::string();
    if (const std::string why = UnsupportedRule(rule); !why.empty()) {
        return Failure{why};
    }
    auto own = WithoutPuts(TrimmedBlanks(rule), depth);
    if (!own)
        return Failure{own.Reason()};
    rule = TrimmedBlanks(*own);
    if (rule.empty())
        return std::string();
    if (m_groups)
        return AllInOneField(rule);
    std::vector<std::string> pieces = HashPieces(rule);
    for (std::size_t i = 1; i < pieces.size(); ++i) {
        auto filled = Filled(pieces[i], depth);
        if (!filled)
            return Failure{filled.Reason()};
        pieces[i] = std::move(*filled);
    }
    std::string value;
    if (pieces[0].find("{{") != std::string::npos || HasGroupReference(pieces[0]) ||
        FoldedAscii(pieces[0]).find("@get:{") != std::string::npos) {
        // A template: its text as written, each {{rule}} replaced by what the rule gives and
        // each @get:{key} by what was put; then trimmed, as the sources' reader trims it.
        auto filled = Filled(pieces[0], depth);
        if (!filled)
            return Failure{filled.Reason()};
        value = std::string(TrimmedSpaces(*filled));
    } else if (std::string_view body = TrimmedSpaces(pieces[0]); body.empty()) {
        value = m_text; // "##…" alone edits the page's own text
    } else {
        const ModedRule moded = ModeOf(body);
        const auto strings = Strings(moded);
        if (!strings)
            return Failure{strings.Reason()};
        // The tree's rules give nothing when they find nothing, whatever the pattern would make of "".
        if (strings->empty() && (moded.mode == RuleMode::Default || moded.mode == RuleMode::Css))
            return std::string();
        value = Joined(*strings);
        if (value.size() > kMaxRuleBytes) {
            return Failure{kRuleTooLarge};
        }
    }
    return Finished(std::move(value), pieces);
}

RuleResult<std::string> SourcePage::Rules::Evaluate(std::string_view rule)
{
    const ScopedRuleBudget budget(std::chrono::steady_clock::now() + m_budget, m_cancel);
    return Run(rule, 0);
}

RuleResult<std::vector<SourcePage::Rules::TocEntry>> SourcePage::Rules::TocEntries(std::string_view list)
{
    std::vector<TocEntry> entries;
    if (list.starts_with(':')) {
        // Patterns joined by "&&" over the page's text: each but the last hands on all its
        // matches; each match of the last is an entry, its groups what the entry's rules read.
        const auto end = ChainedSubject(list.substr(1), m_text, [](std::string_view, const std::string& why) {
            return "chapterList pattern: " + why;
        });
        if (!end)
            return Failure{end.Reason()};
        const std::string& subject = end->subject;
        const RuleResult<Done> ended = ForEachMatch(end->last, subject, [&](const JavaRegex::Groups& groups) {
            std::vector<std::string> texts;
            for (const auto& [begin, stop] : groups)
                texts.push_back(begin == std::string_view::npos ? std::string() : subject.substr(begin, stop - begin));
            entries.push_back({nullptr, QJsonValue(), std::move(texts)});
        });
        if (!ended)
            return Failure{ended.Reason()};
        return entries;
    }
    const ModedRule moded = ModeOf(list);
    if (moded.mode == RuleMode::Json) {
        const auto values = SelectJsonPath(moded.body, Json());
        if (!values)
            return Failure{values.Reason()};
        // The items of the list the path names; a path that names no list has no entries.
        if (values->size() == 1 && values->front().isArray()) {
            for (const QJsonValue item : values->front().toArray())
                entries.push_back({nullptr, item, std::nullopt});
        } else if (values->size() > 1) {
            for (const QJsonValue& item : *values)
                entries.push_back({nullptr, item, std::nullopt});
        }
        return entries;
    }
    const auto elements = Elements(moded);
    if (!elements)
        return Failure{elements.Reason()};
    for (const xmlNodePtr element : *elements)
        entries.push_back({element, QJsonValue(), std::nullopt});
    return entries;
}

RuleResult<std::string> SourcePage::Rules::OnEntry(const TocEntry& entry, std::string_view rule)
{
    // The entry is the context of its rules: the page's state is set aside and put back.
    struct Saved
    {
        Rules& page;
        std::string text = std::move(page.m_text);
        std::vector<xmlNodePtr> nodes = std::move(page.m_nodes);
        bool isJson = page.m_isJson;
        std::optional<QJsonValue> json = std::move(page.m_json);
        std::optional<std::vector<std::string>> groups = std::move(page.m_groups);
        ~Saved()
        {
            page.m_text = std::move(text);
            page.m_nodes = std::move(nodes);
            page.m_isJson = isJson;
            page.m_json = std::move(json);
            page.m_groups = std::move(groups);
        }
    } saved{*this};
    // What an entry's rules put stays with the entry.
    struct EntryScope
    {
        RuleVariables* variables;
        explicit EntryScope(RuleVariables* v) : variables(v)
        {
            if (variables) {
                variables->entry.clear();
                variables->inEntry = true;
            }
        }
        ~EntryScope()
        {
            if (variables)
                variables->inEntry = false;
        }
    } scope(m_variables);
    m_groups.reset();
    m_json.reset();
    if (entry.groups) {
        m_groups = entry.groups;
    } else if (entry.node) {
        m_nodes = {entry.node};
        m_text = OuterHtml(entry.node);
        m_isJson = false;
    } else {
        m_json = entry.json;
        m_isJson = true;
        m_text =
            entry.json.isString()   ? entry.json.toString().toStdString()
            : entry.json.isObject() ? QJsonDocument(entry.json.toObject()).toJson(QJsonDocument::Compact).toStdString()
            : entry.json.isArray()  ? QJsonDocument(entry.json.toArray()).toJson(QJsonDocument::Compact).toStdString()
                                    : std::string();
    }
    return Run(rule, 0);
}

RuleResult<SourcePage::TocPage> SourcePage::Rules::ReadToc(std::string_view chapterList, std::string_view chapterName,
                                                           std::string_view nextTocUrl)
{
    const ScopedRuleBudget budget(std::chrono::steady_clock::now() + m_budget, m_cancel);
    TocPage page;
    std::string_view list = TrimmedBlanks(chapterList);
    if (list.starts_with('-')) {
        page.reversed = true;
        list.remove_prefix(1);
    }
    if (list.starts_with('+'))
        list.remove_prefix(1);
    if (const std::string why = UnsupportedRule(list); !why.empty()) {
        return Failure{why};
    }
    const auto ownList = WithoutPuts(list, 0);
    if (!ownList)
        return Failure{ownList.Reason()};
    list = TrimmedBlanks(*ownList);
    if (!TrimmedBlanks(nextTocUrl).empty()) {
        const auto next = Run(nextTocUrl, 0);
        if (!next)
            return Failure{next.Reason()};
        // Each once, in order; a set keeps that linear however many lines the rule gave.
        std::unordered_set<std::string> seen;
        for (std::size_t at = 0; at <= next->size();) {
            const std::size_t end = std::min(next->find('\n', at), next->size());
            std::string address(TrimmedSpaces(std::string_view(*next).substr(at, end - at)));
            if (!address.empty() && seen.insert(address).second)
                page.next.push_back(std::move(address));
            at = end + 1;
        }
    }
    const auto entries = TocEntries(list);
    if (!entries)
        return Failure{entries.Reason()};
    page.hasEntries = !entries->empty();
    // Only the newest end is read: a list of thousands of chapters costs a few titles.
    for (std::size_t i = 0; i < entries->size(); ++i) {
        const TocEntry& entry = (*entries)[page.reversed ? i : entries->size() - 1 - i];
        const auto title = OnEntry(entry, chapterName);
        if (!title)
            return Failure{title.Reason()};
        if (title->empty())
            continue;
        std::string name;
        std::copy_if(title->begin(), title->end(), std::back_inserter(name),
                     [](char c) { return c != '\r' && c != '\n'; });
        page.newest = std::move(name);
        break;
    }
    return page;
}

RuleResult<std::vector<xmlNodePtr>> SourcePage::Rules::Elements(const ModedRule& rule)
{
    // Pieces joined by "&&" (all of each), "||" (the first that picks anything) or "%%" (the
    // first of each, then the second of each, …), as in any rule.
    const auto combined = CombinedPieces(rule.body);
    if (!combined)
        return Failure{combined.Reason()};
    const auto& [combinator, pieces] = *combined;
    std::vector<std::vector<xmlNodePtr>> picks;
    for (const std::string& piece : pieces) {
        RuleResult<std::vector<xmlNodePtr>> picked = std::vector<xmlNodePtr>();
        if (rule.mode == RuleMode::XPath) {
            picked = SelectXPath(piece, Nodes());
        } else if (rule.mode == RuleMode::Css) {
            for (const xmlNodePtr node : Nodes()) {
                auto some = SelectCss(TrimmedBlanks(piece), node);
                if (!some)
                    return Failure{some.Reason()};
                picked->insert(picked->end(), some->begin(), some->end());
            }
        } else {
            picked = SelectDefaultRule(piece, Nodes());
        }
        if (!picked)
            return Failure{picked.Reason()};
        const bool found = !picked->empty();
        picks.push_back(std::move(*picked));
        if (combinator == Combinator::First && found)
            break;
    }
    std::vector<xmlNodePtr> elements = Combined(combinator, std::move(picks));
    if (std::string why = RuleItemsOver(elements.size()); !why.empty())
        return Failure{std::move(why)};
    return elements;
}

RuleResult<Done> SourcePage::Rules::Init(std::string_view rule)
{
    const ScopedRuleBudget budget(std::chrono::steady_clock::now() + m_budget, m_cancel);
    if (TrimmedBlanks(rule).empty())
        return Done{};
    if (const std::string why = UnsupportedRule(rule); !why.empty())
        return Failure{why};
    const auto own = WithoutPuts(TrimmedBlanks(rule), 0);
    if (!own)
        return Failure{own.Reason()};
    rule = TrimmedBlanks(*own);
    if (rule.empty()) {
        // An init of puts alone picks nothing once they are cut: the later rules find nothing.
        SetHtml(std::string());
        return Done{};
    }
    if (rule.starts_with(':'))
        return InitByPatterns(rule.substr(1));
    const std::vector<std::string> pieces = HashPieces(rule);
    const ModedRule moded = ModeOf(TrimmedSpaces(pieces[0]));
    if (moded.mode == RuleMode::Json)
        return InitByJsonPath(moded.body);
    return InitByElements(moded, pieces);
}

RuleResult<Done> SourcePage::Rules::InitByPatterns(std::string_view chain)
{
    // Patterns joined by "&&" over the page's text: each but the last hands on all its
    // matches; the last one's first match gives the groups the fields are made of.
    const auto end = ChainedSubject(chain, m_text, [](std::string_view pattern, const std::string& why) {
        return "init pattern " + std::string(pattern) + ": " + why;
    });
    if (!end)
        return Failure{end.Reason()};
    JavaRegex::Groups groups;
    const JavaRegex::Found found = end->last.Find(end->subject, 0, groups);
    if (found == JavaRegex::Found::GaveUp)
        return Failure{kRuleTooSlow};
    if (found == JavaRegex::Found::None)
        return Failure{"init found nothing"};
    std::vector<std::string> texts;
    for (const auto& [begin, stop] : groups) {
        if (begin == std::string_view::npos)
            return Failure{"init found nothing"};
        texts.push_back(end->subject.substr(begin, stop - begin));
    }
    m_groups = std::move(texts);
    return Done{};
}

RuleResult<Done> SourcePage::Rules::InitByJsonPath(std::string_view path)
{
    const auto values = SelectJsonPath(path, Json());
    if (!values)
        return Failure{values.Reason()};
    QJsonValue root = values->size() == 1 ? values->front() : QJsonValue(QJsonArray());
    if (values->size() > 1) {
        QJsonArray all;
        for (const QJsonValue& value : *values)
            all.append(value);
        root = all;
    }
    if (root.isString()) {
        // A string holding JSON is read as the JSON it holds.
        const QJsonDocument inner = QJsonDocument::fromJson(root.toString().toUtf8());
        if (inner.isObject())
            root = inner.object();
        else if (inner.isArray())
            root = inner.array();
    }
    m_json = root;
    m_text = root.isString()   ? root.toString().toStdString()
             : root.isArray()  ? QJsonDocument(root.toArray()).toJson(QJsonDocument::Compact).toStdString()
             : root.isObject() ? QJsonDocument(root.toObject()).toJson(QJsonDocument::Compact).toStdString()
                               : std::string();
    m_isJson = true;
    m_html.reset();
    m_nodes.clear();
    return Done{};
}

RuleResult<Done> SourcePage::Rules::InitByElements(const ModedRule& rule, const std::vector<std::string>& pieces)
{
    const auto elements = Elements(rule);
    if (!elements)
        return Failure{elements.Reason()};
    // What was picked becomes the page: written out and read again, nothing else of it left.
    std::string html;
    for (const xmlNodePtr element : *elements) {
        if (!html.empty())
            html += '\n';
        html += OuterHtml(element);
        if (html.size() > kMaxRuleBytes)
            return Failure{kRuleTooLarge};
    }
    auto edited = Replaced(std::move(html), pieces);
    if (!edited)
        return Failure{edited.Reason()};
    SetHtml(std::move(*edited));
    return Done{};
}

SourcePage::SourcePage(std::string utf8, const std::atomic<bool>* cancel, std::chrono::milliseconds budget)
    : m_rules(std::make_unique<Rules>(std::move(utf8), cancel, budget))
{
}

SourcePage::~SourcePage() = default;

std::uint64_t SourcePage::TreesBuilt()
{
    return HtmlDocument::TreesBuilt();
}

void SourcePage::SetAddress(std::string address)
{
    m_rules->m_address = std::move(address);
}

void SourcePage::UseVariables(RuleVariables* variables)
{
    m_rules->m_variables = variables;
}

RuleResult<Done> SourcePage::Init(std::string_view rule)
{
    return m_rules->Init(rule);
}

RuleResult<std::string> SourcePage::Evaluate(std::string_view rule)
{
    return m_rules->Evaluate(rule);
}

RuleResult<Done> SourcePage::EvaluatePuts(std::string_view rule)
{
    return m_rules->EvaluatePuts(rule);
}

RuleResult<SourcePage::TocPage> SourcePage::ReadToc(std::string_view chapterList, std::string_view chapterName,
                                                    std::string_view nextTocUrl)
{
    return m_rules->ReadToc(chapterList, chapterName, nextTocUrl);
}

} // namespace qw
