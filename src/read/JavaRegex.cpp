// Rewrites a Java pattern into PCRE2's spelling, compiles it under fixed limits and tests whole
// strings against it. Compile runs PcrePattern first and passes its refusal on; the compiled code
// and its match context then live in one Code object that copies of a JavaRegex share. Matching
// only reads that object, as each call makes its own match data.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "read/JavaRegex.h"

#include <pcre2.h>

namespace qw {
namespace {

// The same bounds as the program's other searches: steps per attempt and backtracking memory.
constexpr uint32_t kMatchLimit = 5'000'000;
// PCRE2 counts this limit in KiB, so 65536 means 64 MiB.
constexpr uint32_t kHeapLimitKib = 64 * 1024;

bool IsHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

} // namespace

// Owns both PCRE2 objects. Their free functions accept null, so a partly filled Code can be
// destroyed.
struct JavaRegex::Code
{
    pcre2_code* code = nullptr;
    pcre2_match_context* context = nullptr;
    ~Code()
    {
        pcre2_match_context_free(context);
        pcre2_code_free(code);
    }
};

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
            // "\p{IsHan}" becomes "\p{Han}": the opening is written without "Is", and the name and
            // its brace follow as ordinary characters.
            if ((next == 'p' || next == 'P') && java.substr(at + 2, 3) == "{Is") {
                out += '\\';
                out += next;
                out += '{';
                at += 4; // to the "s" of "\p{Is": the loop steps past it
                continue;
            }
            // An escape is copied as a pair, so "\[" does not change the class depth and the
            // second backslash of "\\" does not start an escape of its own.
            out += c;
            out += next;
            ++at;
            continue;
        }
        if (c == '[') {
            ++classDepth;
        } else if (c == ']' && classDepth > 0) {
            // Two ampersands mean an intersection only inside a class, which is why the depth is
            // tracked; outside one they are literal.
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
    pcre2_compile_context* compileContext = pcre2_compile_context_create(nullptr);
    // Java's dot stops at \n \r \u0085 \u2028 \u2029; PCRE2's "any" line ends are those and \v \f.
    pcre2_set_newline(compileContext, PCRE2_NEWLINE_ANY);
    int errorCode = 0;
    PCRE2_SIZE errorOffset = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern->data()), pattern->size(), PCRE2_UTF,
                                     &errorCode, &errorOffset, compileContext);
    pcre2_compile_context_free(compileContext);
    if (!code) {
        if (error) {
            PCRE2_UCHAR message[256];
            pcre2_get_error_message(errorCode, message, sizeof message);
            *error = "offset " + std::to_string(errorOffset) + ": " + reinterpret_cast<const char*>(message);
        }
        return std::nullopt;
    }
    auto owned = std::make_shared<Code>();
    owned->code = code;
    owned->context = pcre2_match_context_create(nullptr);
    pcre2_set_match_limit(owned->context, kMatchLimit);
    pcre2_set_depth_limit(owned->context, kMatchLimit);
    pcre2_set_heap_limit(owned->context, kHeapLimitKib);
    return JavaRegex(std::move(owned));
}

bool JavaRegex::MatchesWhole(std::string_view subject) const
{
    pcre2_match_data* data = pcre2_match_data_create_from_pattern(m_code->code, nullptr);
    // The end anchor is part of the match, so "a|ab" backtracks to its second branch on "ab"
    // instead of stopping after "a".
    const int result = pcre2_match(m_code->code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0,
                                   PCRE2_ANCHORED | PCRE2_ENDANCHORED, data, m_code->context);
    pcre2_match_data_free(data);
    // Negative results cover errors as well as a plain mismatch, so a search that hits a limit or
    // a subject that is not valid UTF-8 also gives false.
    return result > 0;
}

} // namespace qw
