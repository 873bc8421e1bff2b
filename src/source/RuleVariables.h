#pragma once
// The variables of a book source's rules: "@put:{key:rule, …}" stores what each rule gives
// under its key, "@get:{key}" reads it back. A put's braces end at the first "}"; its text
// is a JSON object of strings, or written as the shared files often write it, with bare keys
// and values (a bare value ends at a space or one of / \ ; # = { } [ ] : ,) and single
// quotes. Anything else is refused, never guessed at.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qw {

/// What one book's rules stored, and what one entry of its table of contents stored over it.
struct RuleVariables
{
    std::map<std::string, std::string> book;
    std::map<std::string, std::string> entry;
    bool inEntry = false; ///< puts go to the entry's, gets look there first

    /// The value of `key`: the entry's, else the book's; "" when unset (a stored "" is unset).
    std::string Get(const std::string& key) const;
    void Put(const std::string& key, std::string value);
};

/// The pairs of a put's braces, `text` being what stands between "@put:" and its "}" with
/// the braces ("{k:v}"); absent when it cannot be read.
std::optional<std::vector<std::pair<std::string, std::string>>> ParsePut(std::string_view text);

/// Where each "@put:{…}" of `rule` stands (case aside): its start and its length, "}" included;
/// a put without its "}" is none.
std::vector<std::pair<std::size_t, std::size_t>> PutsOf(std::string_view rule);

/// Whether every put of `rule` can be read.
bool PutsReadable(std::string_view rule);

} // namespace qw
