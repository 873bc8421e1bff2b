#pragma once
// The helper script every JSON document's engine starts with: four functions the document's
// operations call, and two enumerable methods on Object.prototype that older callers of
// such documents expect. The engine's own JSON object does the stringifying and parsing.

namespace qw {

extern const char16_t* const kJsonHelperScript;

} // namespace qw
