#pragma once
// The alert tune the program carries (src/resources/alert-tune.mp3, made by
// scripts/make-tune). It is written to the data folder when the reader has no tune there.

#include <string_view>

namespace qw {

std::string_view BuiltInTune();

} // namespace qw
