#pragma once
// A regular expression as book sources write them, in Java's dialect, run on PCRE2 over
// UTF-8: \uXXXX and \p{IsHan} are written as PCRE2 spells them, a class intersection
// ([a-z&&[^x]]) is refused, \d \w \s \b stay ASCII, a dot matches no line break, and ^ and
// $ anchor the whole text. Every search is bounded as the rules' searches are.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace qw {

class JavaRegex
{
public:
    /// The pattern compiled; nullopt, with the reason in `error`, when it does not.
    static std::optional<JavaRegex> Compile(std::string_view javaPattern, std::string* error = nullptr);

    /// Whether the pattern matches `subject` whole (as Java's String.matches does).
    bool MatchesWhole(std::string_view subject) const;

private:
    struct Code;
    explicit JavaRegex(std::shared_ptr<const Code> code) : m_code(std::move(code)) {}
    std::shared_ptr<const Code> m_code;
};

/// The pattern as PCRE2 reads it; nullopt, with the reason, when Java's dialect has what
/// PCRE2 lacks (a class intersection).
std::optional<std::string> PcrePattern(std::string_view javaPattern, std::string* error = nullptr);

} // namespace qw
