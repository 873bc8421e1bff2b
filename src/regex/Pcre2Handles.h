#pragma once
// Owners of the PCRE2 (16-bit code unit) handles the regular-expression object uses.

#ifndef PCRE2_CODE_UNIT_WIDTH
#define PCRE2_CODE_UNIT_WIDTH 16
#endif
#include <pcre2.h>

#include <memory>

namespace qw {

struct Pcre2Deleter
{
    void operator()(pcre2_code* p) const { pcre2_code_free(p); }
    void operator()(pcre2_compile_context* p) const { pcre2_compile_context_free(p); }
    void operator()(pcre2_match_context* p) const { pcre2_match_context_free(p); }
    void operator()(pcre2_match_data* p) const { pcre2_match_data_free(p); }
    void operator()(pcre2_jit_stack* p) const { pcre2_jit_stack_free(p); }
};

using Pcre2Code = std::unique_ptr<pcre2_code, Pcre2Deleter>;
using Pcre2CompileContext = std::unique_ptr<pcre2_compile_context, Pcre2Deleter>;
using Pcre2MatchContext = std::unique_ptr<pcre2_match_context, Pcre2Deleter>;
using Pcre2MatchData = std::unique_ptr<pcre2_match_data, Pcre2Deleter>;
using Pcre2JitStack = std::unique_ptr<pcre2_jit_stack, Pcre2Deleter>;

} // namespace qw
