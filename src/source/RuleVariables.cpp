/*
 * Stores and looks up rule variables, and finds and parses the puts that fill them. PutsOf locates
 * each put in a rule, ParsePut turns its braces into pairs, and PutsReadable uses both to check a
 * rule without running or storing anything. Searches run on a folded copy but their offsets are
 * used on the rule itself, so folding must keep every byte in its place.
 */
#include "source/RuleVariables.h"

#include "text/TextSearch.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace qw {
namespace {

// A value holding one of these must be quoted: in "{a:x/y}" the word ends after "x", and ParsePut
// then refuses the "/".
bool EndsBareValue(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '/' || c == '\\' || c == ';' || c == '#' ||
           c == '=' || c == '{' || c == '}' || c == '[' || c == ']' || c == ':' || c == ',';
}

void SkipBlanks(std::string_view text, std::size_t& at)
{
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\r' || text[at] == '\n'))
        ++at;
}

/// A quoted ('…' or "…", a backslash escaping the next character) or bare word at `at`.
std::optional<std::string> Word(std::string_view text, std::size_t& at, bool isKey)
{
    SkipBlanks(text, at);
    if (at >= text.size())
        return std::nullopt;
    const char quote = text[at];
    std::string word;
    if (quote == '\'' || quote == '"') {
        for (++at; at < text.size() && text[at] != quote; ++at) {
            // The backslash is dropped and the next character kept as it is, so \n gives "n", not
            // a line break.
            if (text[at] == '\\' && at + 1 < text.size())
                ++at;
            word += text[at];
        }
        if (at >= text.size())
            return std::nullopt;
        ++at;
        // A quoted word may be empty; a bare one may not.
        return word;
    }
    while (at < text.size() && !EndsBareValue(text[at]) && !(isKey && text[at] == ':'))
        word += text[at++];
    if (word.empty())
        return std::nullopt;
    return word;
}

} // namespace

std::string RuleVariables::Get(const std::string& key) const
{
    // An empty entry value does not hide the book's: the lookup goes on to it.
    if (inEntry) {
        if (const auto found = entry.find(key); found != entry.end() && !found->second.empty())
            return found->second;
    }
    const auto found = book.find(key);
    return found == book.end() ? std::string() : found->second;
}

void RuleVariables::Put(const std::string& key, std::string value)
{
    (inEntry ? entry : book)[key] = std::move(value);
}

std::optional<std::vector<std::pair<std::string, std::string>>> ParsePut(std::string_view text)
{
    std::vector<std::pair<std::string, std::string>> pairs;
    QJsonParseError error{};
    const QJsonDocument json =
        QJsonDocument::fromJson(QByteArray::fromRawData(text.data(), static_cast<qsizetype>(text.size())), &error);
    if (error.error == QJsonParseError::NoError && json.isObject()) {
        const QJsonObject object = json.object();
        for (auto pair = object.begin(); pair != object.end(); ++pair) {
            // Text that is a valid JSON object is judged as JSON only: one value that is no string
            // refuses the whole put, with no second try as bare words.
            if (!pair.value().isString())
                return std::nullopt;
            // QJsonObject iterates by sorted key, so these pairs may not come in the order
            // written, as those of the bare form do.
            pairs.emplace_back(pair.key().toStdString(), pair.value().toString().toStdString());
        }
        return pairs;
    }
    // Bare keys and values, single quotes: "{last:class.list@text, 'b':'x'}".
    std::size_t at = 0;
    SkipBlanks(text, at);
    if (at >= text.size() || text[at] != '{')
        return std::nullopt;
    ++at;
    SkipBlanks(text, at);
    if (at < text.size() && text[at] == '}') {
        ++at;
        SkipBlanks(text, at);
        if (at != text.size())
            return std::nullopt;
        return pairs;
    }
    // Each round reads one "key:value" and then needs "}" or ",". After a comma a key must follow,
    // so "{a:b,}" is refused.
    for (;;) {
        const std::optional<std::string> key = Word(text, at, true);
        SkipBlanks(text, at);
        if (!key || at >= text.size() || text[at] != ':')
            return std::nullopt;
        ++at;
        const std::optional<std::string> value = Word(text, at, false);
        SkipBlanks(text, at);
        if (!value || at >= text.size())
            return std::nullopt;
        pairs.emplace_back(*key, *value);
        if (text[at] == '}') {
            ++at;
            SkipBlanks(text, at);
            return at == text.size() ? std::optional(pairs) : std::nullopt;
        }
        if (text[at] != ',')
            return std::nullopt;
        ++at;
    }
}

std::vector<std::pair<std::size_t, std::size_t>> PutsOf(std::string_view rule)
{
    std::vector<std::pair<std::size_t, std::size_t>> puts;
    const std::string folded = FoldedAscii(rule);
    for (std::size_t at = folded.find("@put:{"); at != std::string::npos; at = folded.find("@put:{", at)) {
        const std::size_t close = rule.find('}', at);
        // With no "}" from here on, a later put cannot have one either.
        if (close == std::string_view::npos)
            break;
        // "x@put:{a:b}" gives start 1 and length 10, which covers "@put:" and both braces.
        puts.emplace_back(at, close + 1 - at);
        at = close + 1;
    }
    return puts;
}

bool PutsReadable(std::string_view rule)
{
    const std::string folded = FoldedAscii(rule);
    const auto puts = PutsOf(rule);
    // A put without its "}" is no put the rule can run.
    std::size_t seen = 0;
    // Counts every "@put:", with or without a brace, even one inside another put's braces. PutsOf
    // resumes after the first "}", so "@put:{a:@put:{b:c}}" counts two against one and is
    // unreadable.
    for (std::size_t at = folded.find("@put:"); at != std::string::npos; at = folded.find("@put:", at + 5))
        ++seen;
    if (seen != puts.size())
        return false;
    for (const auto& [start, length] : puts) {
        // The 5 is the length of "@put:", so ParsePut gets the text from its "{" on.
        if (!ParsePut(rule.substr(start + 5, length - 5)))
            return false;
    }
    return true;
}

} // namespace qw
