#pragma once
// The helper script every JSON document's engine starts with: four functions the document's
// operations call, and the two methods toJSONString and parseJSON on Object.prototype that
// the helper script has always defined (scripts run in the document's engine may call
// them; being functions, they never show among member names). The engine's own JSON object
// does the stringifying and parsing.

namespace qw {

extern const char16_t* const kJsonHelperScript;

} // namespace qw
