#pragma once
// A regular expression as book sources write them, in Java's dialect, run on PCRE2 over
// UTF-8: \uXXXX and \p{IsHan} are written as PCRE2 spells them, a class intersection
// ([a-z&&[^x]]) is refused, \d \w \s \b stay ASCII, a dot matches no line break, and ^ and
// $ anchor the whole text. Every search is bounded as the rules' searches are.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qw {

class JavaRegex
{
public:
    /// The pattern compiled; nullopt, with the reason in `error`, when it does not.
    static std::optional<JavaRegex> Compile(std::string_view javaPattern, std::string* error = nullptr);

    /// Whether the pattern matches `subject` whole (as Java's String.matches does), within
    /// `matchLimit` steps when one is given below the usual bound.
    bool MatchesWhole(std::string_view subject, std::uint32_t matchLimit = 0) const;

    /// Where a match holds each group: [begin, end) in bytes, npos for a group that took no part.
    using Groups = std::vector<std::pair<std::size_t, std::size_t>>;
    enum class Found { Match, None, GaveUp };
    /// The first match in `subject` at or after byte `from` (a character's start), the whole
    /// match as group 0. GaveUp when the search passed its bounds or the subject is no UTF-8.
    Found Find(std::string_view subject, std::size_t from, Groups& groups) const;
    /// How many capturing groups the pattern has.
    int GroupCount() const;
    /// The number of the group of that name; -1 when there is none.
    int GroupNumber(std::string_view name) const;

    /// `replacement` for one match as Java writes it: "$n" takes digits while the number
    /// stays a group, "${name}" a named group, "\c" is c, a group that took no part gives
    /// nothing. nullopt where Java throws: "$" before anything else, a first digit above the
    /// group count, an unknown name, a "\" at the end.
    std::optional<std::string> Expand(std::string_view replacement, std::string_view subject,
                                      const Groups& groups) const;

private:
    struct Code;
    explicit JavaRegex(std::shared_ptr<const Code> code) : m_code(std::move(code)) {}
    std::shared_ptr<const Code> m_code;
};

/// The pattern as PCRE2 reads it; nullopt, with the reason, when Java's dialect has what
/// PCRE2 lacks (a class intersection).
std::optional<std::string> PcrePattern(std::string_view javaPattern, std::string* error = nullptr);

} // namespace qw
