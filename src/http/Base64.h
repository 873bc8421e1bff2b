#pragma once
// Standard Base64 (RFC 4648, with padding), for the Basic credentials header.

#include "text/Text.h"

namespace qw {

Text Base64Encode(std::string_view bytes);

} // namespace qw
