#pragma once
// An http or https address taken apart the way the request routines need it.

#include "text/Text.h"

#include <optional>

namespace qw {

struct HttpAddress
{
    bool secure = false;
    Text host;    ///< without brackets for an IPv6 literal
    int port = 0; ///< the scheme's default when the address names none
    Text path;    ///< "" when the address has none
    Text query;   ///< "?..." as written, without a fragment
    /// What the request line asks for: path and query, or "/" alone when there is no path.
    Text ObjectName() const;
    /// scheme://host:port + ObjectName(), with a GBK host and path turned into UTF-8.
    std::string RequestUrl() const;
};

/// Absent for anything but a well-formed http or https address with a host.
std::optional<HttpAddress> CrackHttpAddress(TextView url);

/// The address without its user information ("name:password@"), for where others may read
/// it: the history, the feed, a command's arguments. Anything else stays as written.
Text WithoutUserInfo(TextView address);

} // namespace qw
