// Runs regular expressions written in Java's dialect on PCRE2. PcrePattern rewrites the pattern
// text, Compile turns the result into a Code holding the compiled pattern and a match context with
// the search bounds, and copies of a JavaRegex share that Code while each search allocates its own
// match data. Find reports groups as byte ranges, which Expand reads together with the same
// subject to build a replacement. The code unit width has to be defined before PCRE2's header is
// read, because the unsuffixed pcre2_ names depend on it.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "source/JavaRegex.h"

#include "regex/Pcre2Handles.h"

#include <optional>
#include <string>
#include <utility>

namespace qw {
namespace {

// The same bounds as the program's other searches: steps per attempt and backtracking memory.
constexpr uint32_t kMatchLimit = 5'000'000;
// PCRE2 takes this limit in KiB, so 64 * 1024 stands for 64 MiB.
constexpr uint32_t kHeapLimitKib = 64 * 1024;

bool IsHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

/// A Java property name as PCRE2 names it: "IsHan" is "Han", and the POSIX classes, which
/// are Unicode on the Android reader, PCRE2's Unicode properties. Absent for what PCRE2 has
/// no match for (blocks, java* names, the other POSIX classes).
std::optional<std::string> PcreProperty(std::string_view name)
{
    // The prefix goes first, so that "IsAlpha" and "Alpha" both reach the table and become
    // "Alphabetic".
    if (name.starts_with("Is"))
        name.remove_prefix(2);
    static constexpr std::pair<std::string_view, std::string_view> kPosix[] = {
        {"Alpha", "Alphabetic"},  {"Lower", "Lowercase"}, {"Upper", "Uppercase"},
        {"Space", "White_Space"}, {"Digit", "Nd"},        {"Punct", "P"},
    };
    for (const auto& [java, pcre] : kPosix) {
        if (name == java)
            return std::string(pcre);
    }
    static constexpr std::string_view kRefused[] = {"Alnum", "XDigit", "Graph", "Print", "Blank", "Cntrl", "ASCII"};
    for (const std::string_view refused : kRefused) {
        if (name == refused)
            return std::nullopt;
    }
    if (name.starts_with("In") || name.starts_with("java"))
        return std::nullopt;
    // Names such as "L", "Lu" or "Han" are passed on as they are; one that PCRE2 does not know
    // makes pcre2_compile fail in Compile.
    return std::string(name);
}

} // namespace

// The header only declares this type, which keeps PCRE2's types out of it. Once Compile has filled
// it, it is reached through a pointer to const, so a search that wants other bounds must work on a
// copy of the context.
struct JavaRegex::Code
{
    Pcre2Code8 code;
    Pcre2MatchContext8 context;
};

// Works byte by byte, which suits UTF-8 because no byte of a multi-byte character equals an ASCII
// one. What needs no rewriting is copied as it stands, and errors in it are left for pcre2_compile
// to report.
std::optional<std::string> PcrePattern(std::string_view java, std::string* error)
{
    std::string out;
    out.reserve(java.size());
    int classDepth = 0;
    for (std::size_t at = 0; at < java.size(); ++at) {
        const char c = java[at];
        if (c == '\\' && at + 1 < java.size()) {
            const char next = java[at + 1];
            if (next == 'u' && at + 5 < java.size() && IsHex(java[at + 2]) && IsHex(java[at + 3]) &&
                IsHex(java[at + 4]) && IsHex(java[at + 5])) {
                out += "\\x{" + std::string(java.substr(at + 2, 4)) + "}";
                at += 5;
                continue;
            }
            if ((next == 'p' || next == 'P') && at + 2 < java.size() && java[at + 2] == '{') {
                const std::size_t close = java.find('}', at + 3);
                // Without a closing brace there is no name to translate, so the escape is copied
                // for PCRE2 to judge.
                if (close == std::string_view::npos) {
                    out += c;
                    out += next;
                    ++at;
                    continue;
                }
                const std::optional<std::string> property = PcreProperty(java.substr(at + 3, close - at - 3));
                if (!property) {
                    if (error)
                        *error = "a property PCRE2 does not have: " + std::string(java.substr(at, close + 1 - at));
                    return std::nullopt;
                }
                out += '\\';
                out += next;
                out += '{' + *property + '}';
                at = close;
                continue;
            }
            out += c;
            out += next;
            ++at;
            continue;
        }
        // The depth only serves to tell whether "&&" stands inside a class, where Java reads an
        // intersection; outside one it is plain text and copied.
        if (c == '[') {
            ++classDepth;
        } else if (c == ']' && classDepth > 0) {
            --classDepth;
        } else if (c == '&' && classDepth > 0 && at + 1 < java.size() && java[at + 1] == '&') {
            if (error)
                *error = "a class intersection ([…&&[…]])";
            return std::nullopt;
        }
        out += c;
    }
    return out;
}

std::optional<JavaRegex> JavaRegex::Compile(std::string_view javaPattern, std::string* error)
{
    const std::optional<std::string> pattern = PcrePattern(javaPattern, error);
    if (!pattern)
        return std::nullopt;
    const Pcre2CompileContext8 compileContext(pcre2_compile_context_create(nullptr));
    // Java's dot stops at \n \r \u0085 \u2028 \u2029; PCRE2's "any" line ends are those and \v \f.
    pcre2_set_newline(compileContext.get(), PCRE2_NEWLINE_ANY);
    int errorCode = 0;
    PCRE2_SIZE errorOffset = 0;
    // Android's regular expressions always use Unicode's classes: \d matches a full-width
    // digit and \s the ideographic space.
    Pcre2Code8 code(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern->data()), pattern->size(), PCRE2_UTF | PCRE2_UCP,
                                  &errorCode, &errorOffset, compileContext.get()));
    if (!code) {
        if (error) {
            // The offset in the message counts bytes of the rewritten pattern, so it can differ
            // from the place in the Java text when an escape before it changed length.
            PCRE2_UCHAR message[256];
            pcre2_get_error_message(errorCode, message, sizeof message);
            *error = "offset " + std::to_string(errorOffset) + ": " + reinterpret_cast<const char*>(message);
        }
        return std::nullopt;
    }
    auto owned = std::make_shared<Code>();
    owned->code = std::move(code);
    owned->context.reset(pcre2_match_context_create(nullptr));
    // Without these bounds a pattern with nested repeats could backtrack for a very long time;
    // past them pcre2_match returns an error instead of a result.
    pcre2_set_match_limit(owned->context.get(), kMatchLimit);
    pcre2_set_depth_limit(owned->context.get(), kMatchLimit);
    pcre2_set_heap_limit(owned->context.get(), kHeapLimitKib);
    return JavaRegex(std::move(owned));
}

// Both anchors are given as match options, so PCRE2 backtracks until an alternative reaches the
// end: "a|ab" matches "ab" whole. A search that passes its bounds also gives false, the same as no
// match.
bool JavaRegex::MatchesWhole(std::string_view subject, std::uint32_t matchLimit) const
{
    pcre2_match_context* context = m_code->context.get();
    Pcre2MatchContext8 smaller;
    // The limit can only be lowered: 0 or a value at or above the usual bound leaves the shared
    // context in use. If the copy cannot be made, the usual bounds still hold.
    if (matchLimit > 0 && matchLimit < kMatchLimit) {
        smaller.reset(pcre2_match_context_copy(context));
        if (smaller) {
            pcre2_set_match_limit(smaller.get(), matchLimit);
            pcre2_set_depth_limit(smaller.get(), matchLimit);
            context = smaller.get();
        }
    }
    const Pcre2MatchData8 data(pcre2_match_data_create_from_pattern(m_code->code.get(), nullptr));
    const int result = pcre2_match(m_code->code.get(), reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0,
                                   PCRE2_ANCHORED | PCRE2_ENDANCHORED, data.get(), context);
    return result > 0;
}

// The whole subject is passed with a start offset rather than cut at `from`, so lookbehind, \b and
// ^ still see the text before it. An empty match has begin equal to end, so a loop that continues
// from the end must step forward itself. `groups` is left empty unless there is a match.
JavaRegex::Found JavaRegex::Find(std::string_view subject, std::size_t from, Groups& groups) const
{
    const Pcre2MatchData8 data(pcre2_match_data_create_from_pattern(m_code->code.get(), nullptr));
    const int result = pcre2_match(m_code->code.get(), reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(),
                                   from, 0, data.get(), m_code->context.get());
    groups.clear();
    if (result > 0) {
        const PCRE2_SIZE* vector = pcre2_get_ovector_pointer(data.get());
        const uint32_t pairs = pcre2_get_ovector_count(data.get());
        for (uint32_t i = 0; i < pairs && i <= static_cast<uint32_t>(GroupCount()); ++i) {
            // The result is one more than the highest group that was set. For "(a)|(b)|(c)" on "a"
            // it is 2, so groups 2 and 3 are filled with npos and the list still has an entry for
            // each group.
            if (vector[2 * i] == PCRE2_UNSET || i >= static_cast<uint32_t>(result))
                groups.emplace_back(std::string_view::npos, std::string_view::npos);
            else
                groups.emplace_back(vector[2 * i], vector[2 * i + 1]);
        }
    }
    if (result > 0)
        return Found::Match;
    return result == PCRE2_ERROR_NOMATCH ? Found::None : Found::GaveUp;
}

int JavaRegex::GroupCount() const
{
    uint32_t count = 0;
    pcre2_pattern_info(m_code->code.get(), PCRE2_INFO_CAPTURECOUNT, &count);
    return static_cast<int>(count);
}

int JavaRegex::GroupNumber(std::string_view name) const
{
    // PCRE2 reads the name up to a zero byte, which a string_view does not promise.
    const std::string terminated(name);
    const int number =
        pcre2_substring_number_from_name(m_code->code.get(), reinterpret_cast<PCRE2_SPTR>(terminated.c_str()));
    return number > 0 ? number : -1;
}

// `groups` must come from a Find on this same subject, since its byte ranges are cut from it.
std::optional<std::string> JavaRegex::Expand(std::string_view replacement, std::string_view subject,
                                             const Groups& groups) const
{
    const int count = GroupCount();
    std::string out;
    const auto group = [&](int n) {
        if (n < static_cast<int>(groups.size()) && groups[n].first != std::string_view::npos)
            out.append(subject.substr(groups[n].first, groups[n].second - groups[n].first));
    };
    for (std::size_t at = 0; at < replacement.size(); ++at) {
        const char c = replacement[at];
        if (c == '\\') {
            if (++at == replacement.size())
                return std::nullopt;
            out += replacement[at];
            continue;
        }
        if (c != '$') {
            out += c;
            continue;
        }
        if (++at == replacement.size())
            return std::nullopt;
        if (replacement[at] == '{') {
            const std::size_t close = replacement.find('}', at);
            if (close == std::string_view::npos)
                return std::nullopt;
            const int number = GroupNumber(replacement.substr(at + 1, close - at - 1));
            if (number < 0)
                return std::nullopt;
            group(number);
            at = close;
            continue;
        }
        if (replacement[at] < '0' || replacement[at] > '9')
            return std::nullopt;
        // "$0" is the whole match and passes the check even when the pattern has no groups. With 3
        // groups "$12" gives group 1 and then a plain "2", as 12 is above 3; with 12 groups it
        // gives group 12.
        int number = replacement[at] - '0';
        if (number > count)
            return std::nullopt;
        // Further digits belong to the number only while it still names a group.
        while (at + 1 < replacement.size() && replacement[at + 1] >= '0' && replacement[at + 1] <= '9') {
            const int longer = number * 10 + (replacement[at + 1] - '0');
            if (longer > count)
                break;
            number = longer;
            ++at;
        }
        group(number);
    }
    return out;
}

} // namespace qw
