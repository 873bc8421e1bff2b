#pragma once
// How a transfer may be bounded and how it went wrong, for callers that never see libcurl:
// the step a failure happened in tells a site that cannot be reached from one bad page.

#include <chrono>
#include <cstddef>

namespace qw {

/// Limits besides the silence limit, so that a server that trickles its page cannot hold a
/// transfer open for ever. Zero turns a limit off.
struct TransferLimits
{
    /// From the start of the request to the last byte.
    std::chrono::milliseconds overall{0};
    /// Once the response has begun, each window of `speedWindow` must bring at least
    /// `lowestBytesPerSecond` × the window's seconds.
    std::size_t lowestBytesPerSecond = 0;
    std::chrono::milliseconds speedWindow{0};
};

/// What went wrong with a transfer, by the step it went wrong in: whether the host could be
/// reached at all tells a site's trouble from one page's.
enum class TransferFault {
    None,
    LookupFailed,   ///< the host name could not be looked up
    Refused,        ///< no connection could be made
    ConnectTimeout, ///< the connection (or its TLS handshake) did not come in time
    Tls,            ///< the secure connection failed
    Reset,          ///< the connection broke before any response came
    Silent,         ///< connected, but nothing more came for the silence limit
    TooSlow,        ///< the response came slower than the lowest speed
    OverLimit,      ///< the transfer ran past its overall limit
    CutShort,       ///< the body broke off
    TooLarge,       ///< the body is larger than the caller takes
    TooManyRedirects,
    Cancelled,
    Other,
};

/// True for the faults that mean the host could not be reached: no answer of any kind came.
bool IsConnectionFault(TransferFault fault);

} // namespace qw
