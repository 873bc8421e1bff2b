#include "regex/RegexObject.h"

#include "regex/Pcre2Handles.h"
#include "text/CodePage.h"
#include "text/TextMarkers.h"
#include "text/TextSearch.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <time.h>
#include <vector>

namespace qw {

// What one Execute leaves behind. It never changes once made, so copies share it.
struct RegexRun
{
    std::string error; ///< why the pattern did not compile; "" when it did
    struct Span
    {
        std::size_t start = PCRE2_UNSET;
        std::size_t end = PCRE2_UNSET;
        bool Set() const { return start != PCRE2_UNSET; }
    };
    struct Match
    {
        Span whole;
        std::vector<Span> groups;
    };

    Text pattern;
    bool ignoreCase = true;
    std::u16string wideSubject;
    /// Absent when the pattern could not run: then there is no matches collection at all.
    std::optional<std::vector<Match>> matches;
    bool compiled = false;
};

namespace {

constexpr std::size_t kJitThreshold = 16 * 1024; // UTF-16 units

uint32_t CompileOptions(bool ignoreCase, bool multiline)
{
    // ECMAScript habits: \u and \x as JavaScript reads them, [] and [^] allowed, a
    // back-reference to a group that took no part matches empty text, and $ without the
    // multiline option only at the very end.
    uint32_t options = PCRE2_UTF | PCRE2_NO_UTF_CHECK | PCRE2_ALT_BSUX | PCRE2_ALLOW_EMPTY_CLASS |
                       PCRE2_MATCH_UNSET_BACKREF | PCRE2_NEVER_BACKSLASH_C;
    if (ignoreCase)
        options |= PCRE2_CASELESS;
    options |= multiline ? PCRE2_MULTILINE : PCRE2_DOLLAR_ENDONLY;
    return options;
}

pcre2_jit_stack* ThreadJitStack()
{
    // Lazy quantifiers over a long page need more than the default 32 KiB of JIT stack.
    thread_local Pcre2JitStack stack(pcre2_jit_stack_create(32 * 1024, 8 * 1024 * 1024, nullptr));
    return stack.get();
}

std::size_t NextCodePoint(const std::u16string& text, std::size_t at)
{
    const bool pair = at + 1 < text.size() && (text[at] & 0xFC00) == 0xD800 && (text[at + 1] & 0xFC00) == 0xDC00;
    return at + (pair ? 2 : 1);
}

using Run = RegexRun;

// The callout the search's budget rides on: it stands first in the compiled pattern, so the
// engine calls it at each start position it tries, and the budget counts across all of them.
constexpr uint32_t kBudgetCallout = 255;

/// The budget is read wherever a search gets past a pattern's plain start, thousands of
/// times on a long page; the coarse clock is a read of memory the kernel keeps, where the
/// precise one reads the time stamp counter (slow under a hypervisor). Its few milliseconds
/// of granularity are nothing against a budget of seconds.
std::chrono::nanoseconds CoarseNow()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

struct BudgetWatch
{
    std::chrono::nanoseconds deadline{};
    bool timed = false;
    const std::atomic<bool>* cancel = nullptr;
};

int CheckBudget(pcre2_callout_block* block, void* data)
{
    if (block->callout_number != kBudgetCallout)
        return 0;
    const auto& watch = *static_cast<const BudgetWatch*>(data);
    if (watch.cancel && watch.cancel->load(std::memory_order_relaxed))
        return PCRE2_ERROR_CALLOUT;
    return watch.timed && CoarseNow() > watch.deadline ? PCRE2_ERROR_CALLOUT : 0;
}

// A character that stands for itself in a pattern, outside a class: no metacharacter, no
// quantifier, no escape (ASCII only, so no surrogate pair is split).
bool PlainLiteral(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
           std::u16string_view(u"=\"<>/_-:;,'!@%&~# ").find(c) != std::u16string_view::npos;
}

// Where the budget's callout goes: after the "(*...)" settings a pattern may open with,
// which must stand at its very start, and after the plain characters it then begins with.
// Those cost the same few steps at every start position, and on a long page most start
// positions end there; the callout then runs only where the search goes on. A pattern with
// an alternative anywhere keeps it at its start, as the other branch would go unwatched.
std::size_t CalloutPlace(const std::u16string& pattern)
{
    std::size_t at = 0;
    while (pattern.compare(at, 2, u"(*") == 0) {
        const std::size_t close = pattern.find(u')', at);
        if (close == std::u16string::npos)
            return at;
        at = close + 1;
    }
    if (pattern.find(u'|', at) != std::u16string::npos)
        return at;
    std::size_t end = at;
    while (end < pattern.size() && PlainLiteral(pattern[end]))
        ++end;
    // A quantifier after the run takes its last character with it.
    if (end < pattern.size() && end > at &&
        std::u16string_view(u"*+?{").find(pattern[end]) != std::u16string_view::npos)
        --end;
    return end;
}

// Every match from left to right (the first only without `global`), or nothing when the
// engine gives up: at a limit, past the budget or cancelled.
std::optional<std::vector<RegexRun::Match>> FindMatches(const pcre2_code* code, const std::u16string& subject,
                                                        bool global, bool useJit, const RegexBudget& budget)
{
    Pcre2MatchContext context(pcre2_match_context_create(nullptr));
    Pcre2MatchData data(pcre2_match_data_create_from_pattern(code, nullptr));
    if (!context || !data)
        return std::nullopt;
    pcre2_set_match_limit(context.get(), RegexObject::kMatchLimit);
    pcre2_set_depth_limit(context.get(), RegexObject::kDepthLimit);
    pcre2_set_heap_limit(context.get(), RegexObject::kHeapLimitKib);
    if (pcre2_jit_stack* stack = ThreadJitStack())
        pcre2_jit_stack_assign(context.get(), nullptr, stack);
    BudgetWatch watch{CoarseNow() + budget.time, budget.time.count() > 0, budget.cancel};
    pcre2_set_callout(context.get(), &CheckBudget, &watch);

    const auto* units = reinterpret_cast<PCRE2_SPTR>(subject.data());
    std::vector<RegexRun::Match> matches;
    for (std::size_t offset = 0; offset <= subject.size();) {
        const int rc = pcre2_match(code, units, subject.size(), offset,
                                   PCRE2_NO_UTF_CHECK | (useJit ? 0u : PCRE2_NO_JIT), data.get(), context.get());
        if (rc == PCRE2_ERROR_NOMATCH)
            break;
        if (rc < 0)
            return std::nullopt;
        const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
        const uint32_t pairs = pcre2_get_ovector_count(data.get());
        RegexRun::Match match;
        match.whole = {ovector[0], ovector[1]};
        for (uint32_t g = 1; g < pairs; ++g)
            match.groups.push_back(g < static_cast<uint32_t>(rc) ? RegexRun::Span{ovector[2 * g], ovector[2 * g + 1]}
                                                                 : RegexRun::Span{});
        matches.push_back(std::move(match));
        if (!global)
            break;
        // After an empty match the next search starts one character on, as JavaScript does.
        const auto& last = matches.back().whole;
        offset = last.end > last.start ? last.end : NextCodePoint(subject, last.end);
    }
    return matches;
}

struct CompiledPattern
{
    const pcre2_code* code = nullptr; ///< owned by the thread's cache; null when it did not compile
    bool jitted = false;
    std::size_t errorOffset = 0;
    std::string error;
};

/// The last few patterns this thread compiled. The book check runs the same pattern over
/// page after page; compiling it, and to machine code, took longer than some searches.
class PatternCache
{
public:
    CompiledPattern Compile(const std::u16string& pattern, uint32_t options, bool jit)
    {
        auto found = std::find_if(m_entries.begin(), m_entries.end(),
                                  [&](const Entry& e) { return e.options == options && e.pattern == pattern; });
        if (found == m_entries.end()) {
            CompiledPattern failed;
            Pcre2Code code = CompileNew(pattern, options, failed);
            if (!code)
                return failed;
            if (m_entries.size() == kEntries)
                m_entries.erase(m_entries.begin()); // the one used longest ago
            m_entries.push_back({pattern, options, std::move(code)});
            found = std::prev(m_entries.end());
        } else {
            std::rotate(found, std::next(found), m_entries.end()); // now the latest
            found = std::prev(m_entries.end());
        }
        if (jit && !found->jitTried) { // the interpreter runs when the JIT cannot
            found->jitTried = true;
            found->jitted = pcre2_jit_compile(found->code.get(), PCRE2_JIT_COMPLETE) == 0;
        }
        return {found->code.get(), found->jitted, 0, {}};
    }

private:
    static constexpr std::size_t kEntries = 8;
    struct Entry
    {
        std::u16string pattern;
        uint32_t options = 0;
        Pcre2Code code;
        bool jitTried = false;
        bool jitted = false;
    };

    static Pcre2Code CompileNew(const std::u16string& pattern, uint32_t options, CompiledPattern& failed)
    {
        // The line feed alone ends a line, so the dot matches everything but a line feed.
        Pcre2CompileContext context(pcre2_compile_context_create(nullptr));
        if (!context) {
            failed.error = "out of memory";
            return nullptr;
        }
        pcre2_set_newline(context.get(), PCRE2_NEWLINE_LF);
        int errorCode = 0;
        PCRE2_SIZE errorOffset = 0;
        Pcre2Code code(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options, &errorCode,
                                     &errorOffset, context.get()));
        if (!code) {
            PCRE2_UCHAR message[256] = {};
            const int length = pcre2_get_error_message(errorCode, message, std::size(message));
            failed.errorOffset = errorOffset;
            for (int i = 0; i < length; ++i) // the library's messages are ASCII
                failed.error += static_cast<char>(message[i] < 0x80 ? message[i] : '?');
        }
        return code;
    }

    std::vector<Entry> m_entries;
};

CompiledPattern CompilePattern(const std::u16string& pattern, uint32_t options, bool jit)
{
    thread_local PatternCache cache;
    return cache.Compile(pattern, options, jit);
}

// Expands $1..$99, $&, $`, $' and $$ the way the VBScript and JavaScript replace do.
void AppendReplacement(std::u16string& out, const std::u16string& replacement, const RegexRun::Match& match,
                       const std::u16string& subject)
{
    const auto appendSpan = [&](const RegexRun::Span& span) {
        if (span.Set())
            out.append(subject, span.start, span.end - span.start);
    };
    const auto digit = [](char16_t c) { return c >= u'0' && c <= u'9' ? int(c - u'0') : -1; };
    const std::size_t groups = match.groups.size();
    for (std::size_t i = 0; i < replacement.size(); ++i) {
        const char16_t c = replacement[i];
        if (c != u'$' || i + 1 == replacement.size()) {
            out += c;
            continue;
        }
        const char16_t next = replacement[i + 1];
        if (next == u'$') {
            out += u'$';
            ++i;
        } else if (next == u'&') {
            appendSpan(match.whole);
            ++i;
        } else if (next == u'`') {
            out.append(subject, 0, match.whole.start);
            ++i;
        } else if (next == u'\'') {
            out.append(subject, match.whole.end);
            ++i;
        } else if (const int first = digit(next); first >= 0) {
            const int second = i + 2 < replacement.size() ? digit(replacement[i + 2]) : -1;
            const int two = second >= 0 ? first * 10 + second : -1;
            if (two >= 1 && static_cast<std::size_t>(two) <= groups) {
                appendSpan(match.groups[two - 1]);
                i += 2;
            } else if (first >= 1 && static_cast<std::size_t>(first) <= groups) {
                appendSpan(match.groups[first - 1]);
                ++i;
            } else {
                out += c;
            }
        } else {
            out += c;
        }
    }
}

} // namespace

bool RegexObject::Execute(TextView pattern, TextView subject, const RegexFlags& flags)
{
    return ExecuteOnUtf16(pattern, DecodeToUtf16(subject.substr(0, subject.find('\0')), kCodePageGbk), flags);
}

bool RegexObject::ExecuteOnUtf16(TextView pattern, std::u16string subject, const RegexFlags& flags)
{
    auto run = std::make_shared<RegexRun>();
    run->pattern = flags.quoteMarker ? ReplaceQuoteMarker(pattern) : Text(pattern);
    run->ignoreCase = !flags.caseSensitive;
    subject.resize(FirstNulUnit(subject));
    run->wideSubject = std::move(subject);
    m_run = run;

    std::u16string widePattern = DecodeToUtf16(run->pattern, kCodePageGbk);
    const std::size_t calloutAt = CalloutPlace(widePattern);
    const std::u16string callout = u"(?C255)";
    widePattern.insert(calloutAt, callout);
    // Compiling to machine code pays off only on long subjects; a page head of a few
    // kilobytes is matched faster by the interpreter than the JIT could be set up.
    const bool useJit = run->wideSubject.size() >= kJitThreshold;
    const CompiledPattern compiled =
        CompilePattern(widePattern, CompileOptions(run->ignoreCase, flags.multiline), useJit);
    if (!compiled.code) {
        // Offsets count in the pattern as the reader wrote it.
        std::size_t errorOffset = compiled.errorOffset;
        if (errorOffset >= calloutAt + callout.size())
            errorOffset -= callout.size();
        else if (errorOffset > calloutAt)
            errorOffset = calloutAt;
        run->error = "offset " + std::to_string(errorOffset) + ": " + compiled.error;
        return false;
    }
    run->matches = FindMatches(compiled.code, run->wideSubject, flags.global, compiled.jitted && useJit, m_budget);
    run->compiled = true;
    return run->matches.has_value();
}

Text RegexObject::PatternText() const
{
    return m_run ? m_run->pattern : Text();
}

Text RegexObject::Replace(TextView replacement) const
{
    if (!m_run || !m_run->matches)
        return {};
    const std::u16string wideReplacement = DecodeToUtf16(replacement, kCodePageGbk);
    const std::u16string& subject = m_run->wideSubject;
    std::u16string result;
    std::size_t copied = 0;
    for (const RegexRun::Match& match : *m_run->matches) {
        result.append(subject, copied, match.whole.start - copied);
        AppendReplacement(result, wideReplacement, match, subject);
        copied = match.whole.end;
    }
    result.append(subject, copied);
    return EncodeFromUtf16(result, kCodePageGbk);
}

bool RegexObject::GaveUp() const
{
    return m_run && m_run->compiled && !m_run->matches;
}

int RegexObject::MatchCount() const
{
    return m_run && m_run->matches ? static_cast<int>(m_run->matches->size()) : 0;
}

Text RegexObject::MatchText(int m, int* position) const
{
    if (m < 1 || m > MatchCount())
        return {};
    const RegexRun::Match& match = (*m_run->matches)[static_cast<std::size_t>(m) - 1];
    return PositionedText(match.whole.start, match.whole.end, position);
}

Text RegexObject::SubMatchText(int m, int g, int* position) const
{
    if (m < 1 || m > MatchCount())
        return {};
    const RegexRun::Match& match = (*m_run->matches)[static_cast<std::size_t>(m) - 1];
    if (g < 1 || static_cast<std::size_t>(g) > match.groups.size())
        return {};
    const RegexRun::Span& group = match.groups[static_cast<std::size_t>(g) - 1];
    if (!group.Set())
        return PositionedText(match.whole.start, match.whole.start, position);
    return PositionedText(group.start, group.end, position);
}

int RegexObject::SubMatchCount() const
{
    return MatchCount() > 0 ? static_cast<int>(m_run->matches->front().groups.size()) : 0;
}

Text RegexObject::PositionedText(std::size_t start, std::size_t end, int* position) const
{
    const std::u16string_view subject(m_run->wideSubject);
    Text text = EncodeFromUtf16(subject.substr(start, end - start), kCodePageGbk);
    if (position) {
        // The engine counts UTF-16 units; the position counts bytes of the GBK subject, so
        // it is the length of everything before the text once it is GBK again. Searching
        // for the text from the unit count instead would find an earlier match of the same
        // text whenever Chinese characters come before it.
        const std::size_t bytes = EncodeFromUtf16(subject.substr(0, start), kCodePageGbk).size();
        *position = static_cast<int>(std::min<std::size_t>(bytes, INT32_MAX));
    }
    return text;
}

std::string RegexObject::ErrorText() const
{
    return m_run ? m_run->error : std::string();
}

} // namespace qw
