/*
 * Evaluates rules written as steps separated by @ over an HTML tree. Each step before the last
 * turns a list of nodes into a new one: its index suffix is split off, elements are picked under
 * each node by keyword or CSS selector, and the index then keeps some of them. The last step names
 * what to read from the elements found, such as text, HTML or an attribute. A rule may also
 * consist of several pieces, each run as steps or as CSS with an output, whose string lists are
 * joined by a combinator. Failures travel up as values, and the budget checks along the way bound
 * time and size.
 */
#include "source/DefaultRule.h"

#include "source/CssSelector.h"
#include "source/HtmlDocument.h"
#include "source/RuleBudget.h"
#include "source/RuleForm.h"
#include "source/RuleStrings.h"
#include "source/RuleText.h"
#include "text/TextSearch.h"

#include <algorithm>
#include <charconv>
#include <set>
#include <unordered_set>

namespace qw {
namespace {

// The whole trimmed text must be one number: empty text, a leading +, trailing characters and
// values that overflow give nullopt. Negative numbers are read, since indexes count from the end
// with them.
std::optional<long long> Integer(std::string_view text)
{
    text = TrimmedBlanks(text);
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Empty parts are kept, so "1::2" gives "1", "" and "2", and even an empty text gives one part.
// The parts are views into the caller's text and must not outlive it.
std::vector<std::string_view> Split(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        const std::size_t at = text.find(separator, start);
        parts.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos)
            return parts;
        start = at + 1;
    }
}

// A step split into what it picks and its index suffix ("" when it has none).
std::pair<std::string_view, std::string_view> SplitIndex(std::string_view step)
{
    if (step.ends_with(']')) {
        const std::size_t open = step.rfind('[');
        if (open != std::string_view::npos) {
            // The same brackets may hold an attribute test, so just digits, signs and separators
            // make an index: "li[0,2]" splits into "li" and "[0,2]", while "a[href]" stays whole.
            std::string_view inside = TrimmedBlanks(step.substr(open + 1, step.size() - open - 2));
            if (inside.starts_with('!'))
                inside.remove_prefix(1);
            const bool index = !inside.empty() && std::all_of(inside.begin(), inside.end(), [](char c) {
                return (c >= '0' && c <= '9') || c == '-' || c == ':' || c == ',' || c == ' ';
            });
            // The suffix keeps its brackets and any !, from which IndexedItems tells the form and
            // whether to keep or drop.
            if (index)
                return {step.substr(0, open), step.substr(open)};
        }
        return {step, {}};
    }
    // In "tag.li.-1:0" the last dot starts ".-1:0", which is all numbers, so it is the index of
    // "tag.li". In "class.item" the last part is no number and the step stays whole.
    const std::size_t mark = step.find_last_of(".!");
    if (mark == std::string_view::npos)
        return {step, {}};
    const std::vector<std::string_view> numbers = Split(step.substr(mark + 1), ':');
    const bool index = std::all_of(numbers.begin(), numbers.end(), [](std::string_view n) { return Integer(n); });
    return index ? std::pair{step.substr(0, mark), step.substr(mark)} : std::pair{step, std::string_view()};
}

// The items an index names, each once, in the order named: a flag per item keeps the list
// linear however often a crafted index names the same items ("[0:-1,0:-1,…]").
class Listed
{
public:
    explicit Listed(std::size_t count) : m_taken(count, false) {}

    void Keep(long long index)
    {
        const long long size = static_cast<long long>(m_taken.size());
        // Negative indexes count from the end: of 5 items, -1 is item 4. One that is still out of
        // range is passed over without an error.
        const long long at = index < 0 ? index + size : index;
        if (at >= 0 && at < size && !m_taken[static_cast<std::size_t>(at)]) {
            m_taken[static_cast<std::size_t>(at)] = true;
            m_order.push_back(static_cast<std::size_t>(at));
        }
    }
    bool All() const { return m_order.size() == m_taken.size(); }
    const std::vector<std::size_t>& Order() const { return m_order; }
    // The items it does not name, in order.
    std::vector<std::size_t> Others() const
    {
        // Built from the flags and not from m_order, so what remains comes in its original order,
        // whatever order the index used.
        std::vector<std::size_t> kept;
        for (std::size_t at = 0; at < m_taken.size(); ++at)
            if (!m_taken[at])
                kept.push_back(at);
        return kept;
    }

private:
    std::vector<bool> m_taken;
    std::vector<std::size_t> m_order;
};

// Reads a comma-separated list of single indexes and start:end:step ranges whose end is included.
// nullopt means an unreadable number or a spent budget, which the caller has to tell apart.
std::optional<std::vector<std::size_t>> BracketItems(std::string_view inside, std::size_t count)
{
    inside = TrimmedBlanks(inside);
    const bool drop = inside.starts_with('!');
    if (drop)
        inside.remove_prefix(1);
    const long long size = static_cast<long long>(count);
    Listed listed(count);
    for (const std::string_view item : Split(inside, ',')) {
        const std::vector<std::string_view> parts = Split(item, ':');
        if (parts.size() == 1) {
            const auto n = Integer(parts[0]);
            if (!n)
                return std::nullopt;
            listed.Keep(*n);
            continue;
        }
        // A range with too many parts, or one over no items, names nothing and is no error. With
        // no items size-1 would be -1, a bound the clamp below cannot take.
        if (parts.size() > 3 || size == 0)
            continue;
        // An empty part takes its default, so "1:" runs from item 1 to the last and ":" covers the
        // whole list.
        const auto given = [&](std::string_view part, long long fallback) -> std::optional<long long> {
            return TrimmedBlanks(part).empty() ? std::optional(fallback) : Integer(part);
        };
        auto start = given(parts[0], 0);
        auto end = given(parts[1], size - 1);
        auto step = parts.size() == 3 ? given(parts[2], 1) : std::optional<long long>(1);
        if (!start || !end || !step)
            return std::nullopt;
        // Every item named already: the rest of the list can only be read, not add to it.
        if (listed.All())
            continue;
        if (RuleBudgetSpent())
            return std::nullopt;
        // Of 5 items, "-3:-1" becomes 2 to 4 and names items 2, 3 and 4.
        long long from = *start < 0 ? *start + size : *start;
        long long to = *end < 0 ? *end + size : *end;
        // Tested before the clamp, which would otherwise turn "7:9" over 5 items into the last
        // item. A range that crosses an edge is cut: "3:9" names 3 and 4.
        if ((from < 0 && to < 0) || (from >= size && to >= size))
            continue; // both past the same edge
        from = std::clamp(from, 0ll, size - 1);
        to = std::clamp(to, 0ll, size - 1);
        long long stride = *step;
        // A negative step is taken relative to the size: -2 over 5 items is a stride of 3. Zero
        // becomes the size, which leaves just the first item of the range.
        if (stride < 0)
            stride = -stride >= size ? 1 : stride + size;
        else if (stride == 0)
            stride = size;
        // With a stride as large as the list just the starting item can be named. Leaving here
        // also keeps the additions below small enough not to overflow.
        if (from == to || stride >= size) {
            listed.Keep(from);
            continue;
        }
        // The bounds set the direction, not the step's sign: "-1:0" over 5 items runs from 4 down
        // to 0 and so reverses the list.
        if (from <= to)
            for (long long at = from; at <= to; at += stride)
                listed.Keep(at);
        else
            for (long long at = from; at >= to; at -= stride)
                listed.Keep(at);
    }
    // Kept items come in the order the index names them, dropped ones leave the rest in document
    // order.
    return drop ? listed.Others() : listed.Order();
}

bool IsElement(xmlNodePtr node)
{
    return node && node->type == XML_ELEMENT_NODE;
}

// The context itself (when an element) and every element under it, in document order.
template <typename Visit> void EachElement(xmlNodePtr context, Visit&& visit)
{
    if (IsElement(context))
        visit(context);
    // The visitor must not unlink or free nodes, because the walk goes on from the pointers of the
    // node just visited.
    xmlNodePtr node = context->children;
    while (node) {
        if (IsElement(node))
            visit(node);
        if (node->children) {
            node = node->children;
            continue;
        }
        while (node && !node->next && node != context)
            node = node->parent;
        // The climb can end at the context, which may have a next sibling of its own. Stopping
        // here keeps the walk inside the context.
        if (!node || node == context)
            break;
        node = node->next;
    }
}

// `wanted` has to be folded already, since just the attribute is folded here.
bool HasClass(xmlNodePtr element, const std::string& wanted)
{
    const std::string classes = FoldedAscii(AttributeText(element, "class"));
    // A name with a blank in it is compared with the whole trimmed attribute: "big item" matches
    // class="big item" but not "item big".
    if (wanted.find(' ') != std::string::npos)
        return TrimmedBlanks(classes) == wanted;
    // Class names are separated by any blanks, line breaks too.
    const auto blank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    for (auto at = classes.begin(); at != classes.end();) {
        const auto start = std::find_if_not(at, classes.end(), blank);
        const auto end = std::find_if(start, classes.end(), blank);
        // Trailing blanks leave start and end both at the end of the string, which must not be
        // dereferenced; the first test rules that out.
        if (start != end && std::string_view(&*start, static_cast<std::size_t>(end - start)) == wanted)
            return true;
        at = end;
    }
    return false;
}

// The elements one step picks from one context element, before its index.
RuleResult<std::vector<xmlNodePtr>> Pick(std::string_view what, xmlNodePtr context)
{
    std::vector<xmlNodePtr> picked;
    // An empty pick comes from a step that is an index alone: ".0" or "[0]" takes the first child
    // element.
    if (what.empty() || what == "children") {
        for (xmlNodePtr child = context->children; child; child = child->next)
            if (IsElement(child))
                picked.push_back(child);
        return picked;
    }
    // The keyword is what precedes the first dot, so "div.note" has the keyword "div" and goes on
    // to the CSS selector at the end. A bare keyword, such as "tag" or a "text" before the last
    // step, fails for lack of a name.
    const std::size_t dot = what.find('.');
    const std::string_view keyword = what.substr(0, dot);
    if (keyword == "class" || keyword == "tag" || keyword == "id" || keyword == "text") {
        std::string_view name = dot == std::string_view::npos ? std::string_view() : what.substr(dot + 1);
        name = name.substr(0, name.find('.')); // text after a second dot does not count
        if (name.empty())
            return Failure{std::string(keyword) + " without a name"};
        const std::string folded = FoldedAscii(name);
        // The context element itself is tested too, not just what it holds. An id must match
        // exactly, while class, tag and text ignore ASCII letter case, and text is looked for in
        // the element's own text.
        EachElement(context, [&](xmlNodePtr element) {
            const bool match = keyword == "class" ? HasClass(element, FoldedAscii(TrimmedBlanks(name)))
                               : keyword == "tag" ? FoldedAscii(reinterpret_cast<const char*>(element->name)) == folded
                               : keyword == "id"  ? AttributeText(element, "id") == name
                                                  : FoldedAscii(OwnText(element)).find(folded) != std::string::npos;
            if (match)
                picked.push_back(element);
        });
        return picked;
    }
    return SelectCss(what, context);
}

RuleResult<std::vector<xmlNodePtr>> Step(std::string_view step, const std::vector<xmlNodePtr>& context)
{
    const auto [what, index] = SplitIndex(step);
    std::vector<xmlNodePtr> result;
    // The index is applied to each context node's picks and not to the joined list: "tag.li.0"
    // over two lists gives the first li of each. An element reached from two nested contexts
    // appears twice.
    for (const xmlNodePtr node : context) {
        // Steps over nested elements multiply (each keeps repeats): the budget bounds them.
        if (std::string why = RuleItemsOver(result.size()); !why.empty())
            return Failure{std::move(why)};
        const auto picked = Pick(TrimmedBlanks(what), node);
        if (!picked)
            return Failure{picked.Reason()};
        if (index.empty()) {
            result.insert(result.end(), picked->begin(), picked->end());
            continue;
        }
        const auto kept = IndexedItems(index, picked->size());
        // IndexedItems gives the same nullopt for a spent budget and for bad syntax, so the budget
        // is asked again to report the right reason.
        if (!kept)
            return Failure{RuleBudgetSpent() ? std::string(kRuleTooSlow)
                                             : "an index it cannot read (" + std::string(index.substr(0, 200)) + ")"};
        for (const std::size_t at : *kept)
            result.push_back((*picked)[at]);
    }
    return result;
}

// An element's HTML without its scripts and styles, the tree itself untouched.
std::string HtmlWithoutScripts(xmlNodePtr element)
{
    // A deep copy that is linked to no parent; it belongs to this function and is freed at the
    // end. If it cannot be made, the HTML is empty.
    xmlNodePtr copy = xmlDocCopyNode(element, element->doc, 1);
    if (!copy)
        return {};
    std::vector<xmlNodePtr> gone;
    // Nodes are collected first and removed afterwards, since freeing one during the walk would
    // cut the walk's path. The copy itself is spared, so a script element chosen directly still
    // gives its HTML.
    EachElement(copy, [&](xmlNodePtr node) {
        const std::string name = FoldedAscii(reinterpret_cast<const char*>(node->name));
        if (node != copy && (name == "script" || name == "style"))
            gone.push_back(node);
    });
    // Goes backwards because a parent precedes its descendants in the list. Freeing the parent
    // first would free a nested node that is still to be unlinked.
    for (auto it = gone.rbegin(); it != gone.rend(); ++it) {
        xmlUnlinkNode(*it);
        xmlFreeNode(*it);
    }
    std::string html = OuterHtml(copy);
    xmlFreeNode(copy);
    return html;
}

// "html" and "all" give at most one string that joins the elements; the other outputs give up to
// one string per element.
RuleResult<std::vector<std::string>> Output(std::string_view step, const std::vector<xmlNodePtr>& elements)
{
    RuleStrings strings;
    if (step == "html" || step == "all") {
        // The page itself stands for what it holds: a document is no element to copy.
        std::vector<xmlNodePtr> shown;
        for (const xmlNodePtr node : elements) {
            if (IsElement(node)) {
                shown.push_back(node);
                continue;
            }
            for (xmlNodePtr child = node->children; child; child = child->next)
                if (IsElement(child))
                    shown.push_back(child);
        }
        // Each element's HTML may be most of the page: what the one string holds is bounded.
        RuleStrings joinedSize;
        std::string joined;
        for (const xmlNodePtr element : shown) {
            std::string html = step == "html" ? HtmlWithoutScripts(element) : OuterHtml(element);
            // The extra byte stands for the line break between elements. The size is counted
            // before the text is joined, so the string does not grow past the limit first.
            if (!joinedSize.Count(0, html.size() + 1))
                return Failure{joinedSize.Reason()};
            if (!joined.empty())
                joined += '\n';
            joined += html;
        }
        if (!joined.empty())
            strings.Add(std::move(joined));
        return strings.Take();
    }
    std::unordered_set<std::string> seen;
    for (const xmlNodePtr element : elements) {
        // Step names outside the three text outputs are read as attributes, where repeats and
        // blank values are dropped. Two equal paragraphs of text both stay.
        const bool dropRepeats = step != "text" && step != "ownText" && step != "textNodes";
        std::string text = step == "text"             ? ElementText(element)
                           : step == "ownText"        ? OwnText(element)
                           : step == "textNodes"      ? TextNodes(element)
                           : step.starts_with("abs:") ? AbsoluteAttributeText(element, step.substr(4))
                                                      : AttributeText(element, step);
        // The order matters: a blank value is turned away before insert, so `seen` holds just
        // values that were kept. Blank but not empty text passes for the text outputs.
        if (text.empty() || (dropRepeats && (TrimmedBlanks(text).empty() || !seen.insert(text).second))) {
            // Skipped elements never reach strings.Add, so the budget is checked here for them
            // too; a long list of empty values would otherwise run unchecked.
            if (std::string why = RuleItemsOver(strings.Size()); !why.empty())
                return Failure{std::move(why)};
            continue;
        }
        if (!strings.Add(std::move(text)))
            return Failure{strings.Reason()};
    }
    return strings.Take();
}

} // namespace

std::vector<std::string> DefaultRuleSteps(std::string_view rule)
{
    std::vector<std::string> steps;
    std::string current;
    int depth = 0;
    char quote = 0;
    std::size_t at = 0;
    // Leading separators and blanks make no empty first step: "@text" is the single step "text".
    while (at < rule.size() && (rule[at] == '@' || static_cast<unsigned char>(rule[at]) <= 0x20))
        ++at;
    for (; at < rule.size(); ++at) {
        const char c = rule[at];
        if (quote) {
            quote = c == quote ? 0 : quote;
        } else if (depth > 0 && (c == '"' || c == '\'')) {
            quote = c;
        } else if (c == '[' || c == '(') {
            ++depth;
        } else if ((c == ']' || c == ')') && depth > 0) {
            // A closing bracket without an opening one leaves depth at 0, since a negative depth
            // would stop later separators from splitting.
            --depth;
        } else if (c == '@' && depth == 0) {
            steps.push_back(std::move(current));
            // A moved-from string has no promised contents, so it is cleared before the next step
            // is gathered.
            current.clear();
            continue;
        }
        current += c;
    }
    // Pushed even when empty, as after the @ in "a@", so the result has at least one step and
    // callers may use its first and last without a check.
    steps.push_back(std::move(current));
    return steps;
}

// The two forms read a colon differently: ".0:2" names items 0 and 2, while "[0:2]" names 0, 1 and
// 2. An index without brackets, dot or ! gives nullopt, an empty one included.
std::optional<std::vector<std::size_t>> IndexedItems(std::string_view index, std::size_t count)
{
    if (index.starts_with('[') && index.ends_with(']'))
        return BracketItems(index.substr(1, index.size() - 2), count);
    if (!index.starts_with('.') && !index.starts_with('!'))
        return std::nullopt;
    Listed listed(count);
    for (const std::string_view part : Split(index.substr(1), ':')) {
        const auto n = Integer(part);
        if (!n)
            return std::nullopt;
        listed.Keep(*n);
    }
    return index.starts_with('.') ? listed.Order() : listed.Others();
}

// Here the last step picks elements like the others, while EvaluateDefaultRule reads its last step
// as an output.
RuleResult<std::vector<xmlNodePtr>> SelectDefaultRule(std::string_view rule, const std::vector<xmlNodePtr>& context)
{
    std::vector<xmlNodePtr> current = context;
    for (const std::string& step : DefaultRuleSteps(rule)) {
        auto next = Step(step, current);
        if (!next)
            return Failure{next.Reason()};
        current = std::move(*next);
    }
    return current;
}

RuleResult<std::vector<std::string>> EvaluateDefaultRule(std::string_view rule, const std::vector<xmlNodePtr>& context)
{
    std::vector<std::string> steps = DefaultRuleSteps(rule);
    // A lone "text" skips Output and its count of strings, giving one string for each context node
    // that has text.
    if (steps.size() == 1 && steps[0] == "text") {
        // The whole page's text.
        std::vector<std::string> strings;
        for (const xmlNodePtr node : context)
            if (std::string text = ElementText(node); !text.empty())
                strings.push_back(std::move(text));
        return strings;
    }
    std::vector<xmlNodePtr> current = context;
    // Stops before the last step. A rule with one step runs no pick at all and reads its output
    // from the context nodes themselves.
    for (std::size_t i = 0; i + 1 < steps.size(); ++i) {
        auto next = Step(steps[i], current);
        if (!next)
            return Failure{next.Reason()};
        current = std::move(*next);
    }
    return Output(steps.back(), current);
}

RuleResult<std::vector<std::string>> EvaluateHtmlRule(const ModedRule& rule, const std::vector<xmlNodePtr>& context)
{
    const bool css = rule.mode == RuleMode::Css;
    const auto combined = CombinedPieces(rule.body);
    if (!combined)
        return Failure{combined.Reason()};
    const auto& [combinator, pieces] = *combined;
    std::vector<std::vector<std::string>> results;
    RuleStrings kept; ///< what the pieces' strings hold together
    for (const std::string& piece : pieces) {
        RuleResult<std::vector<std::string>> strings = std::vector<std::string>();
        if (css) {
            // The last @ separates the output, so one inside the selector does no harm:
            // "a[href*='@']@href" splits before "href".
            const std::size_t at = piece.rfind('@');
            if (at == std::string::npos)
                return Failure{"a CSS rule without an output (" + piece + ")"};
            std::vector<xmlNodePtr> elements;
            // The selector runs once for each context node and the results are joined, so nested
            // nodes can bring the same element twice.
            for (const xmlNodePtr node : context) {
                auto picked = SelectCss(TrimmedBlanks(std::string_view(piece).substr(0, at)), node);
                if (!picked)
                    return Failure{picked.Reason()};
                elements.insert(elements.end(), picked->begin(), picked->end());
            }
            strings = Output(std::string_view(piece).substr(at + 1), elements);
        } else {
            strings = EvaluateDefaultRule(piece, context);
        }
        if (!strings)
            return Failure{strings.Reason()};
        // Every piece's strings count, however many pieces a rule has.
        std::size_t made = 0;
        for (const std::string& text : *strings)
            made += text.size();
        if (std::string tooMuch = RuleBytesOver(made); !tooMuch.empty())
            return Failure{std::move(tooMuch)};
        // With this combinator the first piece that gives strings is the answer and later pieces
        // are not run. A piece without strings falls through to the next.
        if (combinator == Combinator::First && !strings->empty())
            return std::move(*strings);
        // Counted across pieces, because each may stay within its own limit while their sum does
        // not.
        if (!kept.Count(strings->size(), made))
            return Failure{kept.Reason()};
        results.push_back(std::move(*strings));
    }
    return Combined(combinator, std::move(results));
}

} // namespace qw
