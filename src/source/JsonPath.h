#pragma once
// Book sources' JSONPath rules over a page that is JSON: "$", ".key", "['key']", "[n]" (a
// negative one from the end), "[*]", ".*", "..key", "[a,b]", "[start:end]" and filters
// "[?(@.k == 'v')]". A path not starting with "$" is read as if "$." stood before it.

#include "source/RuleResult.h"

#include <QJsonValue>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qw {

/// The values the path picks from `root`, in order, or why it cannot read the path. A key
/// that is missing picks nothing.
RuleResult<std::vector<QJsonValue>> SelectJsonPath(std::string_view path, const QJsonValue& root);

/// The path's values as strings: a string as it is, a number as the sources' reader prints
/// it, a truth as "true" or "false", an array's items each; null gives nothing. An object
/// is refused, with the reason.
RuleResult<std::vector<std::string>> EvaluateJsonPath(std::string_view path, const QJsonValue& root);

} // namespace qw
