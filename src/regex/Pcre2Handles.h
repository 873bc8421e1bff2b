/*
 * Wraps PCRE2's C handles in `unique_ptr` aliases that share one deleter, so each handle is
 * released by the free function of its own code unit width. The width macro has to be set before
 * `pcre2.h` is included, because it decides what unsuffixed names such as `pcre2_match` mean; the
 * names here carry their suffix and hold for either width.
 */
#pragma once
// Owners of PCRE2's handles: the 16-bit ones of the regular-expression object, and the
// 8-bit ones of the book sources' Java patterns, which search UTF-8 text as it came.

#ifndef PCRE2_CODE_UNIT_WIDTH
#define PCRE2_CODE_UNIT_WIDTH 16
#endif
#include <pcre2.h>

#include <memory>

namespace qw {

// Overload resolution on the pointer type picks the free function, so a new handle type needs its
// own overload here. `unique_ptr` skips the call for null, which is what a failed create leaves.
struct Pcre2Deleter
{
    // Frees the JIT machine code along with the pattern. `PatternCache` hands out the raw pointer,
    // so it dangles once its entry is erased.
    void operator()(pcre2_code_16* p) const { pcre2_code_free_16(p); }
    void operator()(pcre2_compile_context_16* p) const { pcre2_compile_context_free_16(p); }
    void operator()(pcre2_match_context_16* p) const { pcre2_match_context_free_16(p); }
    void operator()(pcre2_match_data_16* p) const { pcre2_match_data_free_16(p); }
    // A match context only points to its assigned stack, so the stack must outlive every match run
    // with that context; `ThreadJitStack` keeps one per thread for this.
    void operator()(pcre2_jit_stack_16* p) const { pcre2_jit_stack_free_16(p); }
    void operator()(pcre2_code_8* p) const { pcre2_code_free_8(p); }
    void operator()(pcre2_compile_context_8* p) const { pcre2_compile_context_free_8(p); }
    void operator()(pcre2_match_context_8* p) const { pcre2_match_context_free_8(p); }
    void operator()(pcre2_match_data_8* p) const { pcre2_match_data_free_8(p); }
};

using Pcre2Code = std::unique_ptr<pcre2_code_16, Pcre2Deleter>;
using Pcre2CompileContext = std::unique_ptr<pcre2_compile_context_16, Pcre2Deleter>;
using Pcre2MatchContext = std::unique_ptr<pcre2_match_context_16, Pcre2Deleter>;
using Pcre2MatchData = std::unique_ptr<pcre2_match_data_16, Pcre2Deleter>;
using Pcre2JitStack = std::unique_ptr<pcre2_jit_stack_16, Pcre2Deleter>;
using Pcre2Code8 = std::unique_ptr<pcre2_code_8, Pcre2Deleter>;
using Pcre2CompileContext8 = std::unique_ptr<pcre2_compile_context_8, Pcre2Deleter>;
using Pcre2MatchContext8 = std::unique_ptr<pcre2_match_context_8, Pcre2Deleter>;
using Pcre2MatchData8 = std::unique_ptr<pcre2_match_data_8, Pcre2Deleter>;

} // namespace qw
