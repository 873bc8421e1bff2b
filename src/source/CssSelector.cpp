/*
 * Translates a CSS selector into one XPath 1.0 expression and runs it with libxml2 over a context
 * node and what it holds. The parser goes down from a selector list to combinator chains, compound
 * selectors, attribute tests and pseudo-classes, and returns to the list level for :has and :not;
 * these layers share one cursor into the text and one error string. Tests that XPath 1.0 lacks
 * become calls to four extension functions, which have to be registered on the evaluation context
 * before the expression runs. Those functions can end the evaluation early when the rule's budget
 * is spent or a pattern match gives up.
 */
#include "source/CssSelector.h"

#include "source/HtmlDocument.h"
#include "source/JavaRegex.h"
#include "source/RuleBudget.h"
#include "source/RuleText.h"
#include "source/XPathRule.h"

#include "text/TextSearch.h"

#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <algorithm>
#include <charconv>

namespace qw {
namespace {

// Far more than any shared source's selector: ":has(" and ":not(" this deep, and the XPath
// made of a selector this long.
constexpr int kMaxNesting = 32;
// Checked after each selector joins a list, inner :has and :not lists included, so growth is
// caught level by level and not just at the end.
constexpr std::size_t kMaxTranslatedBytes = 1u << 20;

// Functions the translation calls that XPath 1.0 lacks: an element's text, its own text and
// its data as the sources' library gives them, and a Java regular expression found in a string.
constexpr const char* kTextFunction = "qw-text";
// These names appear in the XPath text and again in SelectCss's registrations. An expression from
// CssToXPath that uses one fails in a context where it is not registered.
constexpr const char* kOwnTextFunction = "qw-own-text";
constexpr const char* kDataFunction = "qw-data";
constexpr const char* kMatchesFunction = "qw-matches";

// The single quotes are part of the value: it is spliced into the expression as an XPath literal.
// translate() pairs the letters of this string and the next by position, so both must keep the
// same order and length.
constexpr const char* kUpper = "'ABCDEFGHIJKLMNOPQRSTUVWXYZ'";
constexpr const char* kLower = "'abcdefghijklmnopqrstuvwxyz'";

// XPath 1.0 has no lower-case function, so translate() does it, for ASCII letters alone. The text
// compared with the result goes through FoldedAscii in C++, so both sides are folded the same way.
std::string Lowered(const std::string& xpath)
{
    return std::string("translate(") + xpath + "," + kUpper + "," + kLower + ")";
}

// A string as an XPath literal, whatever quotes it holds.
std::string Literal(std::string_view text)
{
    if (text.find('\'') == std::string_view::npos)
        return "'" + std::string(text) + "'";
    if (text.find('"') == std::string_view::npos)
        return "\"" + std::string(text) + "\"";
    // XPath 1.0 literals have no escapes, so text with both kinds of quote is built from pieces.
    // For a'b"c the loop writes 'a',"'", and the return adds 'b"c', giving concat('a',"'",'b"c').
    std::string out = "concat(";
    std::size_t start = 0;
    for (std::size_t at = text.find('\''); at != std::string_view::npos; at = text.find('\'', start)) {
        out.append("'").append(text.substr(start, at - start)).append("',\"'\",");
        start = at + 1;
    }
    return out + "'" + std::string(text.substr(start)) + "')";
}

// The first node of the argument, or null; the argument is taken off the stack.
xmlNodePtr FirstNodeArgument(xmlXPathParserContextPtr context, int arguments)
{
    // The error set here ends the evaluation, so the empty string a caller still pushes after the
    // null is not used as a result.
    if (arguments != 1) {
        xmlXPathErr(context, XPATH_INVALID_ARITY);
        return nullptr;
    }
    // valuePop hands the object over, so it must be freed here. The elements in the set belong to
    // the document, so the pointer taken below stays good after the set is gone.
    xmlXPathObjectPtr set = valuePop(context);
    xmlNodePtr node = nullptr;
    if (set && set->type == XPATH_NODESET && set->nodesetval && set->nodesetval->nodeNr > 0)
        node = set->nodesetval->nodeTab[0];
    xmlXPathFreeObject(set);
    return node;
}

// Ends the expression when the rule is out of time: these functions are not counted in
// libxml2's steps.
bool StopWhenSpent(xmlXPathParserContextPtr context)
{
    // Callers have already taken their argument off the stack, and on true they return without
    // pushing a result, since the error ends the expression.
    if (!RuleBudgetSpent())
        return false;
    xmlXPathErr(context, XPATH_OP_LIMIT_EXCEEDED);
    return true;
}

// xmlXPathNewString copies the characters, so a temporary string may be passed. The stack owns the
// new object afterwards.
void PushString(xmlXPathParserContextPtr context, const std::string& text)
{
    valuePush(context, xmlXPathNewString(reinterpret_cast<const xmlChar*>(text.c_str())));
}

// An extension function has to leave one value on the stack unless it raised an error, so an empty
// node set gives an empty string and not nothing.
void TextFunction(xmlXPathParserContextPtr context, int arguments)
{
    const xmlNodePtr node = FirstNodeArgument(context, arguments);
    if (!StopWhenSpent(context))
        PushString(context, node ? ElementText(node) : std::string());
}

// Works as TextFunction does but leaves the text of child elements to OwnText's rules; :matchesOwn
// is translated to a call of it.
void OwnTextFunction(xmlXPathParserContextPtr context, int arguments)
{
    const xmlNodePtr node = FirstNodeArgument(context, arguments);
    if (!StopWhenSpent(context))
        PushString(context, node ? OwnText(node) : std::string());
}

// The name is folded first, so SCRIPT counts as script. Some node kinds carry no name, hence the
// null test before the conversion.
bool IsDataParent(xmlNodePtr node)
{
    if (!node || !node->name)
        return false;
    const std::string name = FoldedAscii(reinterpret_cast<const char*>(node->name));
    return name == "script" || name == "style";
}

// What the element holds that is no text to read: its scripts' and styles' contents and
// its comments, in document order.
void DataFunction(xmlXPathParserContextPtr context, int arguments)
{
    const xmlNodePtr element = FirstNodeArgument(context, arguments);
    if (StopWhenSpent(context))
        return;
    std::string data;
    // Walks the tree with parent and next pointers instead of recursion, so deeply nested markup
    // cannot use up the stack. A null or childless element skips the loop and gives an empty
    // string.
    for (xmlNodePtr node = element ? element->children : nullptr; node;) {
        if (node->content &&
            (node->type == XML_COMMENT_NODE ||
             ((node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) && IsDataParent(node->parent))))
            data += reinterpret_cast<const char*>(node->content);
        // Entered for elements alone: the child of an entity reference in libxml2 is the entity's
        // declaration, whose parent is not the reference, so the climb below would leave the
        // element.
        if (node->type == XML_ELEMENT_NODE && node->children) {
            node = node->children;
            continue;
        }
        // Climbs until a node has a next sibling or the starting element is reached.
        while (node && node != element && !node->next)
            node = node->parent;
        // The starting element may have siblings of its own. Stopping at it keeps their data out
        // of the result.
        node = node && node != element ? node->next : nullptr;
    }
    PushString(context, data);
}

void MatchesFunction(xmlXPathParserContextPtr context, int arguments)
{
    if (arguments != 2) {
        xmlXPathErr(context, XPATH_INVALID_ARITY);
        return;
    }
    // Arguments come off the stack last first: the pattern was written second in the call, so it
    // is popped first. Both strings are owned here and released with xmlFree below.
    xmlChar* pattern = xmlXPathPopString(context);
    xmlChar* subject = xmlXPathPopString(context);
    // One selector uses one or two patterns over many elements: the last one is kept compiled.
    thread_local std::string lastPattern;
    thread_local std::optional<JavaRegex> compiled;
    const std::string wanted = pattern ? reinterpret_cast<const char*>(pattern) : "";
    // The compiled pattern is absent before the first call on a thread and after one that failed
    // to compile, so both cases compile again whatever lastPattern holds.
    if (!compiled || lastPattern != wanted) {
        compiled = JavaRegex::Compile(wanted);
        lastPattern = wanted;
    }
    JavaRegex::Groups groups;
    const JavaRegex::Found found = compiled && subject
                                       ? compiled->Find(reinterpret_cast<const char*>(subject), 0, groups)
                                       : JavaRegex::Found::None;
    // Freed before the result is looked at, so the error return below does not leak them.
    xmlFree(pattern);
    xmlFree(subject);
    // A search that gave up is an error and not a "no match": inside :not(...) a plain false would
    // turn into a hit.
    if (found == JavaRegex::Found::GaveUp) {
        xmlXPathErr(context, XPATH_OP_LIMIT_EXCEEDED);
        return;
    }
    valuePush(context, xmlXPathNewBoolean(found == JavaRegex::Found::Match));
}

// A recursive descent parser that writes XPath as it reads. The reading methods start at the
// cursor m_at and leave it after what they took; on failure they return nullopt and the first
// reason stays in `error`. It holds a view, so the selector's text must outlive it.
class Parser
{
public:
    explicit Parser(std::string_view text) : m_text(text) {}

    // A list of selectors, each from `axis` (descendant-or-self:: or descendant::).
    std::optional<std::string> List(const std::string& axis)
    {
        // With the axis descendant-or-self::, "a, b" becomes "descendant-or-self::a |
        // descendant-or-self::b". The axis is repeated because XPath's | joins whole paths.
        std::string out;
        for (;;) {
            auto one = Complex(axis);
            if (!one)
                return std::nullopt;
            out += (out.empty() ? "" : " | ") + *one;
            if (out.size() > kMaxTranslatedBytes)
                return Fail("longer than " + std::to_string(kMaxTranslatedBytes) + " bytes as XPath");
            // Complex puts the cursor back before trailing blanks, so they are passed here before
            // the comma is looked for. After a comma another selector must follow: "a," fails as
            // an empty selector.
            SkipBlanks();
            if (!Eat(','))
                return out;
        }
    }

    bool AtEnd()
    {
        // List stops without failing at a character it cannot go on from, such as the ) in "a)".
        // The caller has to ask here whether the text was used up.
        SkipBlanks();
        return m_at >= m_text.size();
    }
    // The reason for a nullopt result; it has a meaning just when parsing failed.
    std::string error;

private:
    std::optional<std::string> Complex(const std::string& axis)
    {
        SkipBlanks();
        auto first = Compound();
        if (!first)
            return std::nullopt;
        // The given axis belongs to the first compound; later ones get theirs from the combinator
        // before them. "div > p" becomes "descendant-or-self::div/child::p".
        std::string out = axis + *first;
        for (;;) {
            const std::size_t before = m_at;
            // A blank is a combinator of its own in "a b" but mere spacing in "a > b". It is
            // remembered here and counts as "descendant" after the explicit signs have been tried.
            const bool blank = SkipBlanks();
            if (m_at >= m_text.size() || Peek() == ',' || Peek() == ')') {
                m_at = before;
                return out;
            }
            // For + the step goes to the next sibling element whatever it is and then tests its
            // name: "h1+p" gives "/following-sibling::*[1]/self::p". Writing
            // following-sibling::p[1] would skip over other elements to a later p.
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

    std::optional<std::string> Compound()
    {
        std::string element = "*";
        // Each condition is a predicate that yields a boolean or a node set. A bare number would
        // be read by XPath as a position on the step's axis, so a new condition must not produce
        // one.
        std::string conditions;
        bool any = false;
        if (Eat('*')) {
            any = true;
        } else if (const std::string name = Name(); !name.empty()) {
            // XPath name tests respect letter case, so the name is folded before it goes into the
            // path.
            element = FoldedAscii(name);
            any = true;
        }
        for (;;) {
            if (Eat('#')) {
                const std::string id = Name();
                if (id.empty())
                    return Fail("# without a name");
                // An id is compared as written, while class names below are compared folded.
                conditions += "[@id=" + Literal(id) + "]";
            } else if (Eat('.')) {
                const std::string name = Name();
                if (name.empty())
                    return Fail(". without a name");
                // The blanks around both sides make it a whole-word test: " big items " does not
                // contain " item ". normalize-space first turns tabs and line breaks between class
                // names into single spaces.
                conditions += "[contains(concat(' '," + Lowered("normalize-space(@class)") + ",' '),' " +
                              FoldedAscii(name) + " ')]";
            } else if (Eat('[')) {
                auto attribute = Attribute();
                if (!attribute)
                    return std::nullopt;
                conditions += *attribute;
            } else if (Eat(':')) {
                // The element name is passed along because the -of-type pseudo-classes count
                // siblings of that name. It is settled by now, since a type can only come first in
                // a compound.
                auto pseudo = Pseudo(element);
                if (!pseudo)
                    return std::nullopt;
                conditions += *pseudo;
            } else {
                break;
            }
            any = true;
        }
        // Nothing was read at all, as at the second comma of "a,,b". Returning a bare * here would
        // select elements the selector never named.
        if (!any)
            return Fail(m_at < m_text.size() ? "unexpected " + std::string(1, Peek()) : "an empty selector");
        return element + conditions;
    }

    std::optional<std::string> Attribute()
    {
        SkipBlanks();
        // [^data-] : an attribute whose name starts so.
        const bool prefix = Eat('^');
        // The cursor stands just after the "[" and, for the prefix form, after the "^". The name
        // is folded because the XPath tests below compare it with folded or lower-case names.
        const std::string name = FoldedAscii(Name());
        if (name.empty())
            return Fail("[ without a name");
        SkipBlanks();
        if (prefix) {
            SkipBlanks();
            if (!Eat(']'))
                return Fail("[^ takes a name alone");
            return "[@*[starts-with(" + Lowered("name()") + "," + Literal(name) + ")]]";
        }
        // The name is compared as a string through name() and not written as @name, so one with an
        // escaped colon, such as xlink\:href, needs no registered namespace prefix.
        const std::string at = "@*[name()=" + Literal(name) + "]";
        // A node set as predicate is true when it is not empty, so an attribute that is present
        // without a value passes too.
        if (Eat(']'))
            return "[" + at + "]";
        std::string op;
        for (const char* candidate : {"^=", "$=", "*=", "~=", "|=", "!=", "="}) {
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
            // A quoted value runs to the next quote of the same kind, with no escapes read inside
            // it; a ] in it is plain text.
            const char quote = m_text[m_at++];
            const std::size_t end = m_text.find(quote, m_at);
            if (end == std::string_view::npos)
                return Fail("an unclosed quote");
            value = m_text.substr(m_at, end - m_at);
            m_at = end + 1;
        } else {
            // Up to the "]" that balances: a pattern's own classes ([24]) stay in the value.
            std::size_t end = m_at;
            // In [href~=/v[24]/] the inner [ raises depth to 1 and its ] brings it back to 0
            // without stopping. The last ] finds depth 0 and ends the value "/v[24]/".
            for (int depth = 0; end < m_text.size(); ++end) {
                // An escaped bracket is no part of the balance, so the byte after a backslash is
                // stepped over. A backslash at the very end carries `end` past the size, which is
                // why the test after the loop uses >=.
                if (m_text[end] == '\\') {
                    ++end;
                } else if (m_text[end] == '[') {
                    ++depth;
                } else if (m_text[end] == ']' && depth-- == 0) {
                    break;
                }
            }
            if (end >= m_text.size())
                return Fail("an unclosed [");
            value = std::string(m_text.substr(m_at, end - m_at));
            while (!value.empty() && value.back() == ' ')
                value.pop_back();
            // Leaves the cursor on the closing bracket, which the common check below takes for
            // both kinds of value.
            m_at = end;
        }
        SkipBlanks();
        if (!Eat(']'))
            return Fail("an unclosed [");
        if (op == "~=") {
            // The sources' library reads ~= as a regular expression found in the value as written.
            if (std::string why; !JavaRegex::Compile(value, &why))
                return Fail("[" + name + "~=…]: " + why);
            // string() of a missing attribute is an empty string, which many patterns match. The
            // leading presence test keeps elements without the attribute out.
            return "[" + at + " and " + kMatchesFunction + "(string(" + at + ")," + Literal(value) + ")]";
        }
        const std::string have = Lowered(at);
        const std::string want = Literal(FoldedAscii(value));
        if (op == "=")
            return "[" + have + "=" + want + "]";
        // For a value that is not empty, an element without the attribute passes as well, because
        // its missing value compares as an empty string.
        if (op == "!=")
            return "[not(" + have + "=" + want + ")]";
        if (op == "^=")
            return "[starts-with(" + have + "," + want + ")]";
        if (op == "*=")
            return "[contains(" + have + "," + want + ")]";
        // XPath 1.0 has no ends-with. For "a.jpg" and ".jpg" the start is 5-4+1=2, which leaves
        // ".jpg". A value shorter than the wanted one gives a start below 1, so the whole value is
        // compared and differs.
        if (op == "$=")
            return "[substring(" + have + ",string-length(" + at + ")-string-length(" + want + ")+1)=" + want + "]";
        // What is left is |=, the value itself or the value followed by a hyphen: "en" accepts
        // "en" and "en-us" but not "english".
        return "[" + have + "=" + want + " or starts-with(" + have + ",concat(" + want + ",'-'))]";
    }

    std::optional<std::string> Pseudo(const std::string& element)
    {
        // Folded, so :containsOwn is compared below as containsown. Names compared in this method
        // must be written in lower case.
        const std::string name = FoldedAscii(Name());
        // The siblings of the same type: only an element named in the selector has them.
        const std::string sameType = element == "*" ? std::string() : element;
        const bool ofType = name.ends_with("-of-type");
        if (ofType && sameType.empty())
            return Fail(":" + name + " needs an element name before it");
        // A sibling axis with a position stops at that sibling in libxml2: linear over a long
        // list, where counting every sibling of every element would be quadratic.
        if (name == "first-child" || name == "first-of-type")
            return "[not(preceding-sibling::" + (ofType ? sameType : "*") + "[1])]";
        if (name == "last-child" || name == "last-of-type")
            return "[not(following-sibling::" + (ofType ? sameType : "*") + "[1])]";
        if (name == "only-child" || name == "only-of-type") {
            const std::string siblings = ofType ? sameType : "*";
            return "[not(preceding-sibling::" + siblings + "[1]) and not(following-sibling::" + siblings + "[1])]";
        }
        // Comments do not count as content but blank text does, so <p> </p> is not empty.
        if (name == "empty")
            return std::string("[not(node()[not(self::comment())])]");
        // parent::* matches elements and not the document node, so the page's outermost element
        // has none.
        if (name == "root")
            return std::string("[not(parent::*)]");
        if (!Eat('('))
            return Fail(":" + name + " is not read");
        if (name == "has" || name == "not") {
            // Each level is a call deeper: a crafted selector of 100,000 ":not(" would end the stack.
            if (m_depth >= kMaxNesting)
                return Fail("selectors nested more than " + std::to_string(kMaxNesting) + " deep");
            // Counts the lists open at this moment, not those seen so far. It goes down again
            // before the result is looked at, so a failure inside leaves it balanced.
            ++m_depth;
            // :has looks below the element and :not tests the element itself: "div:has(img)" gives
            // "div[descendant::img]" and "p:not(a,b)" gives "p[not(self::a | self::b)]".
            auto inner = List(name == "has" ? "descendant::" : "self::");
            --m_depth;
            SkipBlanks();
            // A failed inner list has already stored its reason, so just a missing parenthesis
            // reports one here.
            if (!inner || !Eat(')'))
                return inner ? Fail("an unclosed (") : std::nullopt;
            return name == "has" ? "[" + *inner + "]" : "[not(" + *inner + ")]";
        }
        const std::string argument = Argument();
        if (!Eat(')'))
            return Fail("an unclosed (");
        if (name == "contains")
            return "[contains(" + Lowered("normalize-space(string(.))") + "," + Literal(FoldedAscii(argument)) + ")]";
        // Each direct text node is tested alone, so a phrase that a child element splits in two is
        // not found.
        if (name == "containsown")
            return "[text()[contains(" + Lowered("normalize-space(.)") + "," + Literal(FoldedAscii(argument)) + ")]]";
        if (name == "containsdata")
            return "[contains(" + Lowered(std::string(kDataFunction) + "(.)") + "," + Literal(FoldedAscii(argument)) +
                   ")]";
        // The pattern is compiled once here to report a bad one with its reason. It is passed on
        // as written, without folding, so letter case counts unless the pattern says otherwise.
        if (name == "matches" || name == "matchesown") {
            if (std::string why; !JavaRegex::Compile(argument, &why))
                return Fail(":" + name + ": " + why);
            const char* text = name == "matches" ? kTextFunction : kOwnTextFunction;
            return "[" + std::string(kMatchesFunction) + "(" + text + "(.)," + Literal(argument) + ")]";
        }
        if (name == "nth-child" || name == "nth-last-child" || name == "nth-of-type" || name == "nth-last-of-type") {
            const auto step = Step(argument);
            if (!step)
                return Fail(":" + name + " needs an+b, odd, even or a number");
            // An element's position is counted from the siblings before it, or from those after it
            // for the two "last" forms.
            const bool last = name.find("-last-") != std::string::npos;
            const std::string siblings =
                std::string(last ? "following-sibling::" : "preceding-sibling::") + (ofType ? sameType : "*");
            return "[" + NthPosition(siblings, step->first, step->second) + "]";
        }
        // :eq, :lt and :gt count from 0 among sibling elements. from_chars has to use up the whole
        // argument, so "2x", a leading + and an empty argument are refused.
        int number = 0;
        const auto [end, failed] = std::from_chars(argument.data(), argument.data() + argument.size(), number);
        if (failed != std::errc() || end != argument.data() + argument.size())
            return Fail(":" + name + " needs a number");
        // :eq(2) asks for two elements before this one and not three: "preceding-sibling::*[2] and
        // not(preceding-sibling::*[3])". A negative number gives false() and picks nothing.
        if (name == "eq")
            return "[" + Exactly("preceding-sibling::*", number) + "]";
        // :lt(2) keeps the elements without a second sibling before them, the first two. :lt(0)
        // becomes not(true()) and keeps none.
        if (name == "lt")
            return "[not(" + AtLeast("preceding-sibling::*", number) + ")]";
        // :gt(1) needs at least 2 siblings before, so it starts at the third element. The sum is
        // made in long long because the largest int plus one would overflow.
        if (name == "gt")
            return "[" + AtLeast("preceding-sibling::*", static_cast<long long>(number) + 1) + "]";
        return Fail(":" + name + " is not read");
    }

    // "At least k siblings on that side" is siblings[k]; "exactly k" adds not siblings[k+1].
    static std::string AtLeast(const std::string& siblings, long long k)
    {
        // At least zero siblings holds for any element. It is written as true() because XPath
        // positions start at 1 and siblings[0] would be empty.
        return k <= 0 ? std::string("true()") : siblings + "[" + std::to_string(k) + "]";
    }
    static std::string Exactly(const std::string& siblings, long long k)
    {
        return k < 0 ? std::string("false()") : AtLeast(siblings, k) + " and not(" + AtLeast(siblings, k + 1) + ")";
    }

    // The 1-based position p (siblings before it, plus one) is a*n+b for some n >= 0.
    static std::string NthPosition(const std::string& siblings, long long a, long long b)
    {
        // Without a step there is one position: nth-child(5) means exactly 4 siblings before.
        // nth-child(0) asks for -1 of them and becomes false().
        if (a == 0)
            return Exactly(siblings, b - 1);
        // The offset is p-b, which must be a multiple of a on the right side of zero. For 2n+1,
        // position 3 gives 2, and 2 mod 2 is 0; position 4 gives 3 and fails. For -n+3 the offset
        // must be <= 0, so positions 1 to 3 pass.
        const std::string offset = "(count(" + siblings + ")+1-(" + std::to_string(b) + "))";
        const std::string sign = a > 0 ? ">=" : "<=";
        return offset + sign + "0 and " + offset + " mod " + std::to_string(a < 0 ? -a : a) + "=0";
    }

    // "an+b", "odd", "even", "-n+3", "5": its a and b; nullopt when it is none of them.
    static std::optional<std::pair<long long, long long>> Step(std::string text)
    {
        // Blanks go first, so "2n + 1" and "2n+1" read alike.
        text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
        text = FoldedAscii(text);
        if (text == "odd")
            return std::pair{2LL, 1LL};
        // Both words are tested before the search for n below, since "even" holds one.
        if (text == "even")
            return std::pair{2LL, 0LL};
        const auto number = [](std::string_view digits, long long& value) {
            // At most nine digits keeps a and b far from overflow in the sums made with them
            // later.
            if (digits.empty() || digits.size() > 9)
                return false;
            const auto [end, failed] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
            return failed == std::errc() && end == digits.data() + digits.size();
        };
        const std::size_t n = text.find('n');
        long long a = 0;
        long long b = 0;
        if (n == std::string::npos) {
            const bool negative = text.starts_with('-');
            if (!number(std::string_view(text).substr(text.starts_with('+') || negative ? 1 : 0), b))
                return std::nullopt;
            return std::pair{0LL, negative ? -b : b};
        }
        // The part before n is the step, where a missing number means 1: "-n+3" gives a=-1 here
        // and b=3 below, and "2n" leaves b at 0.
        const std::string before = text.substr(0, n);
        if (before.empty() || before == "+")
            a = 1;
        else if (before == "-")
            a = -1;
        else if (!number(std::string_view(before).substr(before[0] == '-' || before[0] == '+' ? 1 : 0), a))
            return std::nullopt;
        else if (before[0] == '-')
            a = -a;
        const std::string after = text.substr(n + 1);
        if (!after.empty()) {
            // What follows n must start with a sign, so "2n1" is refused instead of being read as
            // 2n+1.
            if ((after[0] != '+' && after[0] != '-') || !number(std::string_view(after).substr(1), b))
                return std::nullopt;
            if (after[0] == '-')
                b = -b;
        }
        return std::pair{a, b};
    }

    // A pseudo-class's text argument: quoted, or up to the closing parenthesis.
    std::string Argument()
    {
        SkipBlanks();
        if (Peek() == '"' || Peek() == '\'') {
            const char quote = m_text[m_at++];
            const std::size_t end = m_text.find(quote, m_at);
            std::string text(m_text.substr(m_at, end == std::string_view::npos ? end : end - m_at));
            // Without a closing quote the rest of the text is taken and the cursor goes to the
            // end, where the caller's test for ) fails and reports it.
            m_at = end == std::string_view::npos ? m_text.size() : end + 1;
            SkipBlanks();
            return text;
        }
        // An unquoted argument ends at the first ), so text or a pattern that holds one has to be
        // quoted. The cursor stays on the parenthesis for the caller to take.
        const std::size_t end = m_text.find(')', m_at);
        std::string text(m_text.substr(m_at, end == std::string_view::npos ? end : end - m_at));
        m_at = end == std::string_view::npos ? m_text.size() : end;
        while (!text.empty() && text.back() == ' ')
            text.pop_back();
        return text;
    }

    // Returns an empty string, with the cursor unmoved, when no name starts here; callers decide
    // whether that is an error.
    std::string Name()
    {
        std::string name;
        while (m_at < m_text.size()) {
            const auto c = static_cast<unsigned char>(m_text[m_at]);
            // A backslash takes the next byte as it is: "a\.b" is the name "a.b". Bytes from 0x80
            // up are accepted below, so names in UTF-8 stay whole.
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

    // Tells whether it moved, which is how Complex knows a descendant combinator. The unsigned
    // cast keeps UTF-8 bytes from comparing as negative and being taken for blanks.
    bool SkipBlanks()
    {
        const std::size_t before = m_at;
        while (m_at < m_text.size() && static_cast<unsigned char>(m_text[m_at]) <= 0x20)
            ++m_at;
        return m_at > before;
    }
    // Gives a null character at the end of the text, so Eat and the comparisons with a quote or
    // bracket need no length check.
    char Peek() const { return m_at < m_text.size() ? m_text[m_at] : '\0'; }
    bool Eat(char c)
    {
        if (Peek() != c)
            return false;
        ++m_at;
        return true;
    }
    // Keeps the first reason given, which comes from the deepest point of failure. nullopt_t
    // converts to whichever optional the calling method returns.
    std::nullopt_t Fail(std::string why)
    {
        if (error.empty())
            error = std::move(why);
        return std::nullopt;
    }

    std::string_view m_text;
    std::size_t m_at = 0;
    int m_depth = 0;
};

} // namespace

// Parses without a page and quotes at most 200 bytes of the selector in a failure, so a huge
// selector does not become a huge message.
RuleResult<std::string> CssToXPath(std::string_view selector)
{
    Parser parser(selector);
    const std::optional<std::string> xpath = parser.List("descendant-or-self::");
    std::string error = xpath ? std::string() : parser.error;
    if (xpath && !parser.AtEnd())
        error = "unexpected text after the selector";
    else if (xpath && xpath->size() > kMaxTranslatedBytes)
        error = "longer than " + std::to_string(kMaxTranslatedBytes) + " bytes as XPath";
    if (!xpath || !error.empty())
        return Failure{"CSS selector " + std::string(selector.substr(0, 200)) + (selector.size() > 200 ? "…" : "") +
                       ": " + error};
    return *xpath;
}

RuleResult<std::vector<xmlNodePtr>> SelectCss(std::string_view selector, xmlNodePtr context)
{
    const RuleResult<std::string> xpath = CssToXPath(selector);
    if (!xpath)
        return Failure{xpath.Reason()};
    // Built anew for each call. The functions must be registered before the evaluation, because
    // libxml2 looks them up by name while it runs the expression.
    const XPathContext evaluation = NewXPathContext(context);
    xmlXPathRegisterFunc(evaluation.get(), reinterpret_cast<const xmlChar*>(kTextFunction), &TextFunction);
    xmlXPathRegisterFunc(evaluation.get(), reinterpret_cast<const xmlChar*>(kOwnTextFunction), &OwnTextFunction);
    xmlXPathRegisterFunc(evaluation.get(), reinterpret_cast<const xmlChar*>(kDataFunction), &DataFunction);
    xmlXPathRegisterFunc(evaluation.get(), reinterpret_cast<const xmlChar*>(kMatchesFunction), &MatchesFunction);
    const std::unique_ptr<xmlXPathObject, decltype(&xmlXPathFreeObject)> found(
        xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(xpath->c_str()), evaluation.get()),
        &xmlXPathFreeObject);
    // A null result covers errors raised inside the extension functions too, such as a spent
    // budget; the reason is read from the context's last error.
    if (!found)
        return Failure{XPathFailure("CSS selector " + std::string(selector.substr(0, 200)), evaluation->lastError)};
    // The result object is freed on return, but the pointers copied here belong to the document
    // and stay good as long as its tree does.
    std::vector<xmlNodePtr> elements;
    if (found->type == XPATH_NODESET && found->nodesetval) {
        for (int i = 0; i < found->nodesetval->nodeNr; ++i)
            if (found->nodesetval->nodeTab[i]->type == XML_ELEMENT_NODE)
                elements.push_back(found->nodesetval->nodeTab[i]);
    }
    return elements;
}

} // namespace qw
