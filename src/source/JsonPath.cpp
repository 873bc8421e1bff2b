/*
 * Evaluates JSONPath expressions over Qt's JSON values. Path reads the expression from left to
 * right and carries a list of values, which each step replaces with what it selects from them; a
 * filter runs a further Path on each candidate. SelectJsonPath returns the selected values
 * themselves, and EvaluateJsonPath builds on it to turn them into strings. The number of values is
 * checked against the rule budget along the way, so a path that fans out widely ends in a failure
 * with a reason.
 */
#include "source/JsonPath.h"

#include "source/RuleBudget.h"
#include "source/RuleStrings.h"
#include "source/RuleText.h"

#include <QJsonArray>
#include <QJsonObject>

#include <charconv>

namespace qw {
namespace {

using Values = std::vector<QJsonValue>;

// The whole text has to be the number: "12a", "+3", an empty text and a value too large for long
// long all give nullopt, while "-1" is read.
std::optional<long long> WholeNumber(std::string_view text)
{
    text = TrimmedBlanks(text);
    long long value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// A quoted name ('key' or "key"), without its quotes; nullopt when `text` is not one.
std::optional<std::string> Quoted(std::string_view text)
{
    // The length check keeps a single quote character from serving as both ends. Backslashes
    // between the quotes are kept as they are, and '' gives an empty name.
    text = TrimmedBlanks(text);
    if (text.size() < 2 || (text.front() != '\'' && text.front() != '"') || text.back() != text.front())
        return std::nullopt;
    return std::string(text.substr(1, text.size() - 2));
}

// Splits at commas outside quotes.
std::vector<std::string_view> Items(std::string_view inside)
{
    // The items are views into `inside`, still with their blanks. There is at least one: an empty
    // bracket yields a single empty item.
    std::vector<std::string_view> items;
    char quote = 0;
    std::size_t start = 0;
    for (std::size_t at = 0; at < inside.size(); ++at) {
        const char c = inside[at];
        if (quote)
            quote = c == quote ? 0 : quote;
        else if (c == '\'' || c == '"')
            quote = c;
        else if (c == ',') {
            items.push_back(inside.substr(start, at - start));
            start = at + 1;
        }
    }
    items.push_back(inside.substr(start));
    return items;
}

// Appends to `out` without clearing it, so callers can gather the children of several values in
// one list. Strings, numbers, booleans and null add nothing.
void Children(const QJsonValue& value, Values& out)
{
    if (value.isArray()) {
        for (const QJsonValue& item : value.toArray())
            out.push_back(item);
    } else if (value.isObject()) {
        for (const QJsonValue& item : value.toObject())
            out.push_back(item);
    }
}

// Every value `value` holds at any depth, and itself, in document order.
void Descendants(const QJsonValue& value, Values& out)
{
    if (out.size() > kMaxRuleItems)
        return; // the caller's budget check says so
    out.push_back(value);
    Values children;
    Children(value, children);
    for (const QJsonValue& child : children)
        Descendants(child, out);
}

// A missing key comes back as Undefined, which is not the same as null: callers drop the first and
// keep a member whose value is null.
QJsonValue Member(const QJsonValue& value, const std::string& key)
{
    return value.isObject() ? value.toObject().value(QString::fromStdString(key)) : QJsonValue(QJsonValue::Undefined);
}

// Serves one run only, because m_at moves forward and is not reset. It holds a view, so the text
// of the path must outlive it.
class Path
{
public:
    explicit Path(std::string_view path) : m_path(path) {}

    // An empty list does not end the run: the remaining steps are still read, and a path that
    // finds nothing gives an empty list, not a failure.
    std::optional<Values> Run(Values current, std::string* error)
    {
        while (m_at < m_path.size()) {
            if (std::string why = RuleItemsOver(current.size()); !why.empty()) {
                if (error)
                    *error = std::move(why);
                return std::nullopt;
            }
            const char c = m_path[m_at];
            Values next;
            // Must be tested before the single dot, which would otherwise take the first of the
            // two and find no name after it.
            if (m_path.substr(m_at, 2) == "..") {
                m_at += 2;
                Values all;
                for (const QJsonValue& value : current)
                    Descendants(value, all);
                if (std::string why = RuleItemsOver(all.size()); !why.empty()) {
                    if (error)
                        *error = std::move(why);
                    return std::nullopt;
                }
                // In "$..[0]" the bracket is left for the next round, which applies it to each
                // value gathered here.
                if (m_at < m_path.size() && m_path[m_at] == '[') {
                    current = std::move(all);
                    continue;
                }
                const std::string name = Name();
                // The gathered values include the starting ones. On {"a":{"a":1}}, "..a" looks in
                // the outer object, the inner object and the 1, and gives {"a":1} and then 1.
                for (const QJsonValue& value : all) {
                    if (name == "*")
                        Children(value, next);
                    else if (const QJsonValue member = Member(value, name); !member.isUndefined())
                        next.push_back(member);
                }
            } else if (c == '.') {
                ++m_at;
                const std::string name = Name();
                if (name.empty())
                    return Fail(error, "a step without a name");
                // A name selects from objects only. When the current value is an array,
                // "$.list.name" finds nothing; "$.list[*].name" goes through its items.
                for (const QJsonValue& value : current) {
                    if (name == "*")
                        Children(value, next);
                    else if (const QJsonValue member = Member(value, name); !member.isUndefined())
                        next.push_back(member);
                }
            } else if (c == '[') {
                const std::size_t close = Close();
                if (close == std::string_view::npos)
                    return Fail(error, "an unclosed [");
                const std::string_view inside = TrimmedBlanks(m_path.substr(m_at + 1, close - m_at - 1));
                // Moved past the bracket before it is evaluated, since Bracket works on `inside`
                // alone and does not touch m_at.
                m_at = close + 1;
                if (!Bracket(inside, current, next, error))
                    return std::nullopt;
            } else {
                return Fail(error, "unexpected text at " + std::to_string(m_at));
            }
            current = std::move(next);
        }
        return current;
    }

private:
    // Returns nullopt so that Run can return the call directly; Bracket and Filter call it for the
    // message and return false themselves. The path in the message lacks its leading "$", which
    // SelectJsonPath has already taken off.
    std::nullopt_t Fail(std::string* error, const std::string& why)
    {
        if (error)
            *error = "JSONPath " + std::string(m_path) + ": " + why;
        return std::nullopt;
    }

    // Reads up to the next "." or "[" and leaves m_at on it, or at the end of the path. Blanks
    // around the name are dropped, those inside it stay.
    std::string Name()
    {
        const std::size_t end = m_path.find_first_of(".[", m_at);
        const std::string name(TrimmedBlanks(m_path.substr(m_at, end == std::string_view::npos ? end : end - m_at)));
        m_at = end == std::string_view::npos ? m_path.size() : end;
        return name;
    }

    // The "]" that closes the bracket at m_at, quotes and nested brackets considered.
    std::size_t Close() const
    {
        // Round and square brackets share one count. In "[?(@.a[0] == ']')]" the depth rises to 3
        // at the inner "[", the quoted "]" is skipped, and only the last one brings it back to 0.
        char quote = 0;
        int depth = 0;
        for (std::size_t at = m_at; at < m_path.size(); ++at) {
            const char c = m_path[at];
            if (quote)
                quote = c == quote ? 0 : quote;
            else if (c == '\'' || c == '"')
                quote = c;
            else if (c == '[' || c == '(')
                ++depth;
            else if ((c == ']' || c == ')') && --depth == 0)
                return at;
        }
        return std::string_view::npos;
    }

    bool Bracket(std::string_view inside, const Values& current, Values& next, std::string* error)
    {
        if (inside == "*") {
            for (const QJsonValue& value : current)
                Children(value, next);
            return true;
        }
        // Two characters go at the front and one at the back, hence size - 3: "?(@.a)" leaves
        // "@.a".
        if (inside.starts_with("?(") && inside.ends_with(")"))
            return Filter(TrimmedBlanks(inside.substr(2, inside.size() - 3)), current, next, error);
        // Picks are grouped by value, not by item: "[0,1]" on two arrays gives both picks of the
        // first array and then both of the second.
        for (const QJsonValue& value : current) {
            for (const std::string_view item : Items(inside)) {
                // "[0,0,0,…]" picks one value as often as it is named: the picks count.
                if (std::string why = RuleItemsOver(next.size()); !why.empty()) {
                    if (error)
                        *error = std::move(why);
                    return false;
                }
                // Tried before numbers, so ['0'] asks for the member named "0" and not for an
                // index.
                if (const auto key = Quoted(item)) {
                    if (const QJsonValue member = Member(value, *key); !member.isUndefined())
                        next.push_back(member);
                    continue;
                }
                // An index or a slice selects nothing from a value that is no array, but an
                // unquoted word such as [title] is still reported as an error.
                if (!value.isArray()) {
                    if (!WholeNumber(item) && item.find(':') == std::string_view::npos) {
                        Fail(error, "an index it cannot read ([" + std::string(inside) + "])");
                        return false;
                    }
                    continue;
                }
                const QJsonArray array = value.toArray();
                const long long size = array.size();
                // Only the first colon splits the item, so "1:3:2" leaves "3:2" as the end, which
                // is no number, and the slice is refused.
                if (const std::size_t colon = item.find(':'); colon != std::string_view::npos) {
                    const std::string_view from = TrimmedBlanks(item.substr(0, colon));
                    const std::string_view to = TrimmedBlanks(item.substr(colon + 1));
                    const auto start = from.empty() ? std::optional<long long>(0) : WholeNumber(from);
                    const auto end = to.empty() ? std::optional<long long>(size) : WholeNumber(to);
                    if (!start || !end) {
                        Fail(error, "a slice it cannot read ([" + std::string(inside) + "])");
                        return false;
                    }
                    // Negative bounds count from the end, then both are held within the array.
                    // With 5 items "-2:" becomes 3 to 5 and gives items 3 and 4, "1:99" stops at
                    // 5, and "3:1" gives nothing.
                    const long long first = std::clamp(*start < 0 ? *start + size : *start, 0ll, size);
                    const long long last = std::clamp(*end < 0 ? *end + size : *end, 0ll, size);
                    for (long long i = first; i < last; ++i)
                        next.push_back(array.at(i));
                    continue;
                }
                const auto index = WholeNumber(item);
                if (!index) {
                    Fail(error, "an index it cannot read ([" + std::string(inside) + "])");
                    return false;
                }
                // With 3 items -1 becomes 2, the last one; -4 becomes -1 and, like any index out
                // of range, selects nothing without an error.
                const long long at = *index < 0 ? *index + size : *index;
                if (at >= 0 && at < size)
                    next.push_back(array.at(at));
            }
        }
        return true;
    }

    // "@.k", "@.k == 'v'", "@.k != 3", "@.k < 3" and the like.
    bool Filter(std::string_view condition, const Values& current, Values& next, std::string* error)
    {
        // The order matters: "<=" and ">=" are looked for before "<" and ">", or "@.k <= 3" would
        // split at "<" and leave "= 3" as its right side.
        static constexpr std::string_view kOperators[] = {"==", "!=", "<=", ">=", "<", ">"};
        std::string_view op;
        std::size_t at = std::string_view::npos;
        for (const std::string_view candidate : kOperators) {
            if (const std::size_t found = condition.find(candidate); found != std::string_view::npos) {
                op = candidate;
                at = found;
                break;
            }
        }
        // Without an operator `at` is npos, and the whole condition becomes the left side.
        const std::string_view left = TrimmedBlanks(condition.substr(0, at));
        if (!left.starts_with('@')) {
            Fail(error, "a filter it cannot read (" + std::string(condition) + ")");
            return false;
        }
        // Keeps the type it was written with, so '3' in quotes is a string and does not equal the
        // number 3.
        QJsonValue wanted;
        if (!op.empty()) {
            const std::string_view right = TrimmedBlanks(condition.substr(at + op.size()));
            if (const auto text = Quoted(right))
                wanted = QString::fromStdString(*text);
            else if (right == "true" || right == "false")
                wanted = right == "true";
            else if (right == "null")
                wanted = QJsonValue(QJsonValue::Null);
            else if (bool ok = false; (wanted = QString::fromUtf8(right.data(), right.size()).toDouble(&ok)), !ok) {
                Fail(error, "a filter it cannot read (" + std::string(condition) + ")");
                return false;
            }
        }
        // The condition is tested on the children of the current values: "$.books[?(@.price <
        // 10)]" keeps single books, not the list. Members of an object are tested in the same way.
        Values items;
        for (const QJsonValue& value : current)
            Children(value, items);
        for (const QJsonValue& item : items) {
            // Without its "@" the left side is a path starting at the item; "@" alone leaves an
            // empty path, which gives the item itself.
            Path inner(left.substr(1));
            std::string ignored;
            const auto found = inner.Run({item}, &ignored);
            // An item without the member is left out whatever the operator, so "@.k != 3" does not
            // keep items that have no k. An inner path that fails counts the same, its message
            // dropped.
            if (!found || found->empty())
                continue;
            // When the left side finds several values, only the first is compared. With no
            // operator it is enough that one was found, even if it is false or null.
            const QJsonValue& got = found->front();
            bool keep = true;
            if (op == "==")
                keep = got == wanted;
            else if (op == "!=")
                keep = got != wanted;
            else if (!op.empty()) {
                // Ordering is for numbers on both sides; a price held as the string "5" does not
                // pass "@.price < 10".
                if (!got.isDouble() || !wanted.isDouble())
                    continue;
                const double a = got.toDouble();
                const double b = wanted.toDouble();
                keep = op == "<" ? a < b : op == ">" ? a > b : op == "<=" ? a <= b : a >= b;
            }
            if (keep)
                next.push_back(item);
        }
        return true;
    }

    std::string_view m_path;
    std::size_t m_at = 0;
};

} // namespace

RuleResult<std::vector<QJsonValue>> SelectJsonPath(std::string_view path, const QJsonValue& root)
{
    path = TrimmedBlanks(path);
    std::string written(path);
    // "book.title" is read as "$.book.title", while "$" alone selects the root. `written` has to
    // stay alive while reader runs, because Path only keeps a view of it.
    if (!path.starts_with('$'))
        written = "$." + written;
    Path reader(std::string_view(written).substr(1));
    std::string error;
    std::optional<Values> values = reader.Run({root}, &error);
    if (!values)
        return Failure{error};
    return std::move(*values);
}

// Flattens one level: an array among the selected values gives its items, but an object, or an
// array inside that array, fails the whole call. Strings gathered before a failure are not
// returned.
RuleResult<std::vector<std::string>> EvaluateJsonPath(std::string_view path, const QJsonValue& root)
{
    const auto values = SelectJsonPath(path, root);
    if (!values)
        return Failure{values.Reason()};
    RuleStrings strings;
    std::string refusal;
    // Returns false for two reasons, told apart by `refusal`: it is set when the value has no text
    // form, and stays empty when `strings` turned the text down and holds the reason itself.
    const auto add = [&](const QJsonValue& value) {
        if (value.isString())
            return strings.Add(value.toString().toStdString());
        if (value.isDouble())
            return strings.Add(NumberText(value.toDouble()));
        if (value.isBool())
            return strings.Add(value.toBool() ? "true" : "false");
        if (value.isObject() || value.isArray()) {
            refusal = "JSONPath " + std::string(path) + " gives an object, not text";
            return false;
        }
        // Null adds no string and is no error, so the result can be shorter than the list of
        // values.
        return true;
    };
    for (const QJsonValue& value : *values) {
        if (value.isArray()) {
            for (const QJsonValue& item : value.toArray())
                if (!add(item))
                    return Failure{refusal.empty() ? strings.Reason() : refusal};
        } else if (!add(value)) {
            return Failure{refusal.empty() ? strings.Reason() : refusal};
        }
    }
    return strings.Take();
}

} // namespace qw
