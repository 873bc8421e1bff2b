#pragma once
// For tests that print why a rule failed beside their assertions: the result as it is, its
// reason kept in `reason`.

#include "source/RuleResult.h"

#include <string>

namespace qw::test {

template <typename T> RuleResult<T> Noted(RuleResult<T> result, std::string& reason)
{
    reason = result.Reason();
    return result;
}

} // namespace qw::test
