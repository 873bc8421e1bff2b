#pragma once
// Which skin the window wears: the number rules, the library put in place on first start,
// and the number remembered in the program's settings.

#include "text/Text.h"

#include <functional>
#include <optional>

namespace qw {

/// Shows a plain box (OK only, no owner) and returns when the reader closed it.
using PlainMessage = std::function<void(TextView text, TextView title)>;

/// The leading whole number of a text (after blanks and a sign); 0 without one.
int LeadingNumber(TextView text);

/// Attaches the skin when the library file is in place; otherwise writes the library there
/// and attaches nothing until the next start. False when the library could not be written:
/// the message has been shown and the program must end now.
bool AttachSkinLibrary(std::string_view skin, const PlainMessage& message);

/// Chooses the skin (the stored number when none is given; `advance` steps on; outside 1 to
/// 13 means 1), attaches it and stores its number. False when the program must end.
bool ApplySkin(std::optional<bool> advance, std::optional<int> number, const PlainMessage& message);

} // namespace qw
