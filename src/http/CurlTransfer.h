#pragma once
// One libcurl transfer as both request routines run it: the headers of the final response
// and the body are gathered by callbacks, a stall of the time-out in either direction ends
// the transfer as a per-phase time-out would, and the window may get its events while it
// waits. Also the certificate bundle a configured extra CA file adds to.

#include "http/CurlHandles.h"
#include "http/HttpResult.h"
#include "http/TransferFault.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace qw {

struct Transfer
{
    std::string headers;          ///< of the newest response, status line first
    bool headersComplete = false; ///< the blank line after a final (not 1xx) response was seen
    std::string body;             ///< complete once the transfer has run
    bool bodyTooLarge = false;
    std::size_t maxBody = 0; ///< set before the transfer runs
    /// The body while it arrives: straight into `body` when the response announced its
    /// length, else in blocks: a growing string would copy everything it holds each time it
    /// doubles, and a big page would stall the window for that long.
    std::vector<std::string> bodyBlocks;
    CURL* easy = nullptr; ///< the transfer's handle, for the announced length
    std::size_t bodySize = 0;
    std::size_t headerBytes = 0; ///< all header bytes seen, for the stall watch
    /// Responses begun, 1xx answers aside: with a redirect followed, the count tells whether
    /// the latest leg has had a response of its own.
    int responsesBegun = 0;
    /// The request may go again as it is (GET, HEAD): a kept connection that turns out dead
    /// before any byte of the response is tried once more on a new one.
    bool mayRepeat = false;
    /// A connection was ready for the request, its TLS handshake (or proxy tunnel) done, new
    /// or kept: what tells a silent server from one never reached. A handshake that stalls
    /// after the TCP connect is the host's trouble, not the server's silence.
    bool connectionReady = false;
};

/// Installs the header and body callbacks that fill `transfer`.
void CollectInto(CURL* easy, Transfer& transfer);

/// What every request sets: the proxy ("host:port", or none, never one from the
/// environment), http and https only (redirects too), HTTP/1.1, and certificates verified
/// against the system's bundle plus QUILLWATCH_CA_FILE (kept in `certificates`, which must
/// live as long as the transfer).
bool ApplySessionOptions(CURL* easy, const std::string& proxy, std::optional<std::string>& certificates);

/// The verb, and the body for any verb that has one.
bool ApplyMethod(CURL* easy, HttpMethod method, const std::string& body);

enum class Stop { None, Stalled, TooSlow, OverLimit, Aborted };

/// Runs the transfer through the multi interface. With `handleEvents` the window gets its
/// events every 16 ms. A stall of `timeoutMs`, a break of `limits`, an abort by the app or
/// `cancel` turning true ends it early. A request that `mayRepeat` and met silence or a
/// reset on a kept connection before any byte of its response goes once more at once, on a
/// new connection, within the same overall limit.
CURLcode RunTransfer(CURL* easy, Transfer& transfer, int timeoutMs, bool handleEvents, Stop& stop,
                     const std::atomic<bool>* cancel = nullptr, const TransferLimits& limits = {});

/// Whether the latest leg of the transfer (the last redirect's target) had begun a response.
bool ResponseBegun(CURL* easy, const Transfer& transfer);

/// The fault of a transfer that has run; None when it ended well.
TransferFault FaultOf(CURL* easy, CURLcode code, Stop stop, const Transfer& transfer);

/// Why a transfer that did not end well failed, in words a reader understands (UTF-8).
std::string TransferFailureReason(TransferFault fault, CURLcode code);

} // namespace qw
