/*
 * Translates a CSS selector into one XPath 1.0 expression and runs it with libxml2 from a given
 * node, returning the elements it selects. A recursive-descent parser moves one shared cursor over
 * the text, and each grammar level returns a piece of XPath that its caller joins on. A failure
 * travels up as nullopt, with the first reason kept for the message. CssToXPath accepts a
 * translation only when the whole text was consumed, and SelectCss evaluates the result within a
 * limit of steps.
 */
#include "read/CssSelector.h"

#include "read/RuleBudget.h"

#include "text/TextSearch.h"

#include <libxml/xpath.h>

#include <algorithm>
#include <charconv>

namespace qw {
namespace {

// Far more than any shared source's selector: ":has(" and ":not(" this deep, and the XPath
// made of a selector this long.
constexpr int kMaxNesting = 32;
constexpr std::size_t kMaxTranslatedBytes = 1u << 20;

constexpr const char* kUpper = "'ABCDEFGHIJKLMNOPQRSTUVWXYZ'";
constexpr const char* kLower = "'abcdefghijklmnopqrstuvwxyz'";

// XPath 1.0 has no lower-case function, so translate() maps A-Z onto a-z letter by letter and
// leaves other characters alone. The string's length does not change, which the "$=" test relies
// on.
std::string Lowered(const std::string& xpath)
{
    return std::string("translate(") + xpath + "," + kUpper + "," + kLower + ")";
}

// A string as an XPath literal, whatever quotes it holds.
std::string Literal(std::string_view text)
{
    // XPath 1.0 literals have no escapes, so the text goes between whichever quote it does not
    // contain.
    if (text.find('\'') == std::string_view::npos)
        return "'" + std::string(text) + "'";
    if (text.find('"') == std::string_view::npos)
        return "\"" + std::string(text) + "\"";
    // With both quotes present the text is cut at each apostrophe, and the apostrophes go in as
    // double-quoted pieces: a'b"c becomes concat('a',"'",'b"c').
    std::string out = "concat(";
    std::size_t start = 0;
    for (std::size_t at = text.find('\''); at != std::string_view::npos; at = text.find('\'', start)) {
        out.append("'").append(text.substr(start, at - start)).append("',\"'\",");
        start = at + 1;
    }
    return out + "'" + std::string(text.substr(start)) + "')";
}

// Holds only a view, so the selector's text must outlive the parser. One parser reads one
// selector, since the cursor and the error are not reset.
class Parser
{
public:
    explicit Parser(std::string_view text) : m_text(text) {}

    // A list of selectors, each from `axis` (descendant-or-self:: or descendant::).
    std::optional<std::string> List(const std::string& axis)
    {
        // A comma becomes an XPath union: "a, b" on descendant:: gives "descendant::a |
        // descendant::b", and an element both sides match is selected once. Reading stops at the
        // first character that is not a comma, which a nested caller expects to be its closing
        // parenthesis.
        std::string out;
        for (;;) {
            auto one = Complex(axis);
            if (!one)
                return std::nullopt;
            out += (out.empty() ? "" : " | ") + *one;
            // Checked at every nesting level, so an oversized inner list fails before the outer
            // ones copy it.
            if (out.size() > kMaxTranslatedBytes)
                return Fail("longer than " + std::to_string(kMaxTranslatedBytes) + " bytes as XPath");
            SkipBlanks();
            if (!Eat(','))
                return out;
        }
    }

    bool AtEnd()
    {
        SkipBlanks();
        return m_at >= m_text.size();
    }
    std::string error;

private:
    // Reads compounds joined by combinators and turns each combinator into an axis: "ul > li a"
    // gives "ul/child::li/descendant::a" behind the starting axis.
    std::optional<std::string> Complex(const std::string& axis)
    {
        SkipBlanks();
        auto first = Compound();
        if (!first)
            return std::nullopt;
        std::string out = axis + *first;
        for (;;) {
            // A blank means "descendant" only when another compound follows, so it is remembered
            // here and given up if the selector ends.
            const std::size_t before = m_at;
            const bool blank = SkipBlanks();
            if (m_at >= m_text.size() || Peek() == ',' || Peek() == ')') {
                m_at = before;
                return out;
            }
            // The signs are tried before the blank, or "a > b" would read as a descendant. For
            // "+", the next sibling element is taken first and its name tested after;
            // following-sibling::b[1] would also accept a later b with others in between.
            std::string step;
            if (Eat('>'))
                step = "/child::";
            else if (Eat('+'))
                step = "/following-sibling::*[1]/self::";
            else if (Eat('~'))
                step = "/following-sibling::";
            else if (blank)
                step = "/descendant::";
            else
                return Fail("unexpected " + std::string(1, Peek()));
            SkipBlanks();
            auto next = Compound();
            if (!next)
                return std::nullopt;
            out += step + *next;
        }
    }

    // Every condition becomes its own predicate after the element name, and all must hold. None of
    // them yields a bare number, which XPath would take as a position, so their order does not
    // change the result.
    std::optional<std::string> Compound()
    {
        std::string element = "*";
        // Tells a compound that read something from an empty one: ".x" alone is valid and gets the
        // element "*", while "a >" fails for want of a second compound.
        std::string conditions;
        bool any = false;
        if (Eat('*')) {
            any = true;
        } else if (const std::string name = Name(); !name.empty()) {
            element = FoldedAscii(name);
            any = true;
        }
        for (;;) {
            if (Eat('#')) {
                const std::string id = Name();
                if (id.empty())
                    return Fail("# without a name");
                // The id is compared exactly as the page has it, unlike class names and attribute
                // values, which go through Lowered.
                conditions += "[@id=" + Literal(id) + "]";
            } else if (Eat('.')) {
                const std::string name = Name();
                if (name.empty())
                    return Fail(". without a name");
                // Blanks around both sides make this a whole-word test: " big box " contains " box
                // ", " bigbox " does not. normalize-space first turns tabs and line breaks between
                // classes into single blanks.
                conditions += "[contains(concat(' '," + Lowered("normalize-space(@class)") + ",' '),' " +
                              FoldedAscii(name) + " ')]";
            } else if (Eat('[')) {
                auto attribute = Attribute();
                if (!attribute)
                    return std::nullopt;
                conditions += *attribute;
            } else if (Eat(':')) {
                auto pseudo = Pseudo();
                if (!pseudo)
                    return std::nullopt;
                conditions += *pseudo;
            } else {
                break;
            }
            any = true;
        }
        if (!any)
            return Fail(m_at < m_text.size() ? "unexpected " + std::string(1, Peek()) : "an empty selector");
        return element + conditions;
    }

    // Entered after the "[" is eaten; consumes the closing "]" and returns a complete predicate.
    std::optional<std::string> Attribute()
    {
        SkipBlanks();
        const std::string name = FoldedAscii(Name());
        if (name.empty())
            return Fail("[ without a name");
        SkipBlanks();
        // Comparing name() with a literal takes names that @name syntax cannot parse, such as one
        // starting with a digit.
        const std::string at = "@*[name()=" + Literal(name) + "]";
        if (Eat(']'))
            return "[" + at + "]";
        std::string op;
        for (const char* candidate : {"^=", "$=", "*=", "~=", "|=", "="}) {
            if (m_text.substr(m_at).starts_with(candidate)) {
                op = candidate;
                m_at += op.size();
                break;
            }
        }
        if (op.empty())
            return Fail("an attribute test it does not know");
        SkipBlanks();
        std::string value;
        if (Peek() == '"' || Peek() == '\'') {
            // A quoted value may contain "]"; an unquoted one ends at the first "]" and loses its
            // trailing spaces.
            const char quote = m_text[m_at++];
            const std::size_t end = m_text.find(quote, m_at);
            if (end == std::string_view::npos)
                return Fail("an unclosed quote");
            value = m_text.substr(m_at, end - m_at);
            m_at = end + 1;
        } else {
            const std::size_t end = m_text.find(']', m_at);
            if (end == std::string_view::npos)
                return Fail("an unclosed [");
            value = std::string(m_text.substr(m_at, end - m_at));
            while (!value.empty() && value.back() == ' ')
                value.pop_back();
            m_at = end;
        }
        SkipBlanks();
        if (!Eat(']'))
            return Fail("an unclosed [");
        const std::string have = Lowered(at);
        const std::string want = Literal(FoldedAscii(value));
        if (op == "=")
            return "[" + have + "=" + want + "]";
        if (op == "^=")
            return "[starts-with(" + have + "," + want + ")]";
        if (op == "*=")
            return "[contains(" + have + "," + want + ")]";
        // XPath 1.0 has no ends-with, and substring counts from 1: for "a.jpg" and ".jpg" the
        // start is 5-4+1=2, which leaves ".jpg". A wanted text longer than the value starts at 0
        // or below, yields the whole shorter value and does not match.
        if (op == "$=")
            return "[substring(" + have + ",string-length(" + at + ")-string-length(" + want + ")+1)=" + want + "]";
        if (op == "~=")
            return "[contains(concat(' ',normalize-space(" + have + "),' '),concat(' '," + want + ",' '))]";
        // Equal, or followed by a hyphen: "en" matches "en" and "en-us" but not "english".
        return "[" + have + "=" + want + " or starts-with(" + have + ",concat(" + want + ",'-'))]";
    }

    std::optional<std::string> Pseudo()
    {
        const std::string name = FoldedAscii(Name());
        // A sibling axis with a position stops at that sibling in libxml2: linear over a long
        // list, where counting every sibling of every element would be quadratic.
        if (name == "first-child")
            return std::string("[not(preceding-sibling::*[1])]");
        if (name == "last-child")
            return std::string("[not(following-sibling::*[1])]");
        if (!Eat('('))
            return Fail(":" + name + " is not read");
        if (name == "has" || name == "not") {
            // Each level is a call deeper: a crafted selector of 100,000 ":not(" would end the stack.
            if (m_depth >= kMaxNesting)
                return Fail("selectors nested more than " + std::to_string(kMaxNesting) + " deep");
            ++m_depth;
            // ":has" looks below the element and ":not" tests the element itself, hence the two
            // axes: ":has(img, b)" becomes [descendant::img | descendant::b], true when the set is
            // not empty.
            auto inner = List(name == "has" ? "descendant::" : "self::");
            --m_depth;
            SkipBlanks();
            if (!inner || !Eat(')'))
                return inner ? Fail("an unclosed (") : std::nullopt;
            return name == "has" ? "[" + *inner + "]" : "[not(" + *inner + ")]";
        }
        const std::string argument = Argument();
        if (!Eat(')'))
            return Fail("an unclosed (");
        if (name == "contains")
            return "[contains(" + Lowered("normalize-space(string(.))") + "," + Literal(FoldedAscii(argument)) + ")]";
        // Each direct text node is tested by itself, so text inside child elements does not count
        // and pieces split by a child are not joined.
        if (name == "containsown")
            return "[text()[contains(" + Lowered("normalize-space(.)") + "," + Literal(FoldedAscii(argument)) + ")]]";
        int number = 0;
        // The whole argument must be one int: "2n+1" stops at the "n" and "odd" does not start, so
        // both fail.
        const auto [end, failed] = std::from_chars(argument.data(), argument.data() + argument.size(), number);
        if (failed != std::errc() || end != argument.data() + argument.size())
            return Fail(":" + name + " needs a number");
        // "At least k elements before it" is preceding-sibling::*[k]; every index is 0-based.
        const auto atLeast = [](long long k) {
            return k <= 0 ? std::string("true()") : "preceding-sibling::*[" + std::to_string(k) + "]";
        };
        // Exactly k elements before: k=2 gives "preceding-sibling::*[2] and
        // not(preceding-sibling::*[3])", and a negative k matches nothing. Siblings of every name
        // count, so "li:eq(1)" is an li that is its parent's second child element.
        const auto exactly = [&](long long k) {
            return k < 0 ? std::string("false()") : atLeast(k) + " and not(" + atLeast(k + 1) + ")";
        };
        if (name == "eq")
            return "[" + exactly(number) + "]";
        if (name == "lt")
            return "[not(" + atLeast(number) + ")]";
        // Widened before the addition, because the largest int plus one would overflow.
        if (name == "gt")
            return "[" + atLeast(static_cast<long long>(number) + 1) + "]";
        // nth-child counts from 1, so nth-child(1) equals eq(0) and nth-child(0) matches nothing.
        if (name == "nth-child")
            return "[" + exactly(static_cast<long long>(number) - 1) + "]";
        return Fail(":" + name + " is not read");
    }

    // A pseudo-class's text argument: quoted, or up to the closing parenthesis.
    std::string Argument()
    {
        SkipBlanks();
        if (Peek() == '"' || Peek() == '\'') {
            const char quote = m_text[m_at++];
            const std::size_t end = m_text.find(quote, m_at);
            std::string text(m_text.substr(m_at, end == std::string_view::npos ? end : end - m_at));
            // An unclosed quote takes the rest of the text, and the caller then fails on the
            // absent parenthesis.
            m_at = end == std::string_view::npos ? m_text.size() : end + 1;
            SkipBlanks();
            return text;
        }
        const std::size_t end = m_text.find(')', m_at);
        std::string text(m_text.substr(m_at, end == std::string_view::npos ? end : end - m_at));
        m_at = end == std::string_view::npos ? m_text.size() : end;
        while (!text.empty() && text.back() == ' ')
            text.pop_back();
        return text;
    }

    // Returns "" without moving when no name starts here; callers decide whether that is an error.
    // A backslash takes the next byte literally, and bytes from 0x80 up are accepted so UTF-8
    // names stay whole.
    std::string Name()
    {
        std::string name;
        while (m_at < m_text.size()) {
            const auto c = static_cast<unsigned char>(m_text[m_at]);
            if (c == '\\' && m_at + 1 < m_text.size()) {
                name += m_text[m_at + 1];
                m_at += 2;
            } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '_' || c >= 0x80) {
                name += static_cast<char>(c);
                ++m_at;
            } else {
                break;
            }
        }
        return name;
    }

    bool SkipBlanks()
    {
        const std::size_t before = m_at;
        // Without the cast, UTF-8 bytes would be negative where char is signed and be skipped as
        // blanks.
        while (m_at < m_text.size() && static_cast<unsigned char>(m_text[m_at]) <= 0x20)
            ++m_at;
        return m_at > before;
    }
    char Peek() const { return m_at < m_text.size() ? m_text[m_at] : '\0'; }
    bool Eat(char c)
    {
        if (Peek() != c)
            return false;
        ++m_at;
        return true;
    }
    // Returns nullopt_t so that any optional-returning method can end with "return Fail(...)".
    std::nullopt_t Fail(std::string why)
    {
        if (error.empty())
            error = std::move(why);
        return std::nullopt;
    }

    std::string_view m_text;
    // Never passes m_text.size(): string_view::substr throws for a start beyond the end.
    std::size_t m_at = 0;
    int m_depth = 0;
};

} // namespace

std::optional<std::string> CssToXPath(std::string_view selector, std::string* error)
{
    Parser parser(selector);
    std::optional<std::string> xpath = parser.List("descendant-or-self::");
    // The list ends only at the end of the text or at a ")" nobody opened, as in "a)", which is
    // refused here.
    if (xpath && !parser.AtEnd()) {
        parser.error = "unexpected text after the selector";
        xpath.reset();
    }
    if (xpath && xpath->size() > kMaxTranslatedBytes) {
        parser.error = "longer than " + std::to_string(kMaxTranslatedBytes) + " bytes as XPath";
        xpath.reset();
    }
    if (!xpath && error)
        *error = "CSS selector " + std::string(selector.substr(0, 200)) + (selector.size() > 200 ? "…" : "") + ": " +
                 parser.error;
    return xpath;
}

// The context must not be null, and one without a doc pointer is taken to be the document itself.
// Returns nullopt when the selector cannot be translated or the step limit is hit; an empty list
// means nothing was selected.
std::optional<std::vector<xmlNodePtr>> SelectCss(std::string_view selector, xmlNodePtr context, std::string* error)
{
    const std::optional<std::string> xpath = CssToXPath(selector, error);
    if (!xpath)
        return std::nullopt;
    xmlXPathContextPtr evaluation =
        xmlXPathNewContext(context->doc ? context->doc : reinterpret_cast<xmlDocPtr>(context));
    // The expression starts with a relative axis, so this node bounds the search to itself and
    // what lies below, apart from sibling steps.
    evaluation->node = context;
    evaluation->opLimit = XPathStepsLeft();
    xmlXPathObjectPtr found = xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(xpath->c_str()), evaluation);
    std::vector<xmlNodePtr> elements;
    // The error code lives in the context, so it is read before the context is freed.
    if (!found && evaluation->lastError.code == XPATH_OP_LIMIT_EXCEEDED) {
        xmlXPathFreeContext(evaluation);
        if (error)
            *error = kRuleTooSlow;
        return std::nullopt;
    }
    if (found && found->type == XPATH_NODESET && found->nodesetval) {
        for (int i = 0; i < found->nodesetval->nodeNr; ++i)
            if (found->nodesetval->nodeTab[i]->type == XML_ELEMENT_NODE)
                elements.push_back(found->nodesetval->nodeTab[i]);
    }
    // Frees the result set but not its nodes, which belong to the document; the returned pointers
    // last only as long as it does.
    xmlXPathFreeObject(found);
    xmlXPathFreeContext(evaluation);
    return elements;
}

} // namespace qw
