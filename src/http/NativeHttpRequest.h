#pragma once
// One synchronous HTTP or HTTPS request that returns the page as GBK text: the request
// headers are built as one text block from the caller's block, the default headers and
// the cookie list; failures come back as numbered texts ("711 发送请求失败!" and so on)
// in `statusOrError`; a page that declares another charset in its first 1024 bytes is
// converted from it. Runs on libcurl; keeps no state between calls.

#include "http/TransferFault.h"
#include "text/Text.h"

#include <atomic>
#include <cstddef>
#include <string>

namespace qw {

/// Largest body kept; a longer one stops reading as a read failure.
constexpr std::size_t kMaxResponseBody = 256u << 20;

/// The optional parameters. Outputs are the caller's variables (null when not wanted) and
/// are written only when the request gets to the step that sets them.
struct NativeHttpOptions
{
    int method = 0;                  ///< 0 GET, 1 POST, 2 HEAD, 3 PUT, 4 OPTIONS, 5 DELETE, 6 TRACE, 7 CONNECT
    Text postText{};                 ///< the body when `postBytes` is empty
    Text* cookies = nullptr;         ///< read; the merge writes the merged list back
    Text* newCookies = nullptr;      ///< the cookies this response set (merged)
    Text extraHeaders{};             ///< the caller's header block
    Text* responseHeaders = nullptr; ///< status line and header lines, each ending in CR LF
    bool noRedirect = false;
    Text userName{}; ///< Basic credentials at the server
    Text password{};
    Text proxy{};         ///< "host:port", or "" for none
    Text proxyUserName{}; ///< Basic credentials at the proxy
    Text proxyPassword{};
    int timeoutSeconds = 0;              ///< per phase; below 1 means 30
    Text* redirectLocation = nullptr;    ///< the value of a "Location: " line
    Text* statusOrError = nullptr;       ///< "200 OK", or an error text
    ByteBuffer* responseBytes = nullptr; ///< the raw body
    bool mergeCookies = true;
    bool addDefaultHeaders = true;
    ByteBuffer postBytes{};
    bool normalizeHeaders = true;
    /// A longer body stops reading as a read failure (713), which returns no page.
    std::size_t maxBodyBytes = kMaxResponseBody;
    /// The window's events are handed out while the request waits; off the window's thread
    /// this must be false.
    bool handleEvents = true;
    /// While it reads true, the transfer stops at its next check, as on an abort by the app.
    const std::atomic<bool>* cancel = nullptr;
    /// Why the transfer failed, in words for the reader (UTF-8): "连接被拒绝", "超时" and so on.
    std::string* failureReason = nullptr;
    /// A charset label that overrides what the page declares; "" to go by the page.
    Text charsetLabel{};
    /// The encoding the page was read in (its WHATWG name), once the page is made.
    std::string* charsetUsed = nullptr;
    /// Bounds on the whole transfer besides the per-phase time-outs; none by default.
    TransferLimits limits{};
    /// The step the transfer failed in; None when it ended well.
    TransferFault* fault = nullptr;
    /// Receives the page decoded once into UTF-16, for a reader that searches it there; the
    /// returned text is then "". No GBK copy of the page is made.
    std::u16string* pageUtf16 = nullptr;
};

Text NativeHttpRequest(TextView url, const NativeHttpOptions& options = {});

// The rules the routine applies, for the tests and for the scriptable routine.

/// The verb of a method number; unknown numbers are GET.
const char* MethodVerb(int method);
/// Milliseconds of each phase.
int TimeoutMilliseconds(int timeoutSeconds);
/// The feature option the cookie list selects: 63 (cookies off) for "", else 79.
int CookieFeatureOption(TextView cookies);
/// The header block sent with the request; libcurl adds only the Host line before it.
Text BuildRequestHeaders(TextView extraHeaders, int method, TextView cookies, bool addDefaultHeaders,
                         bool normalizeHeaders);
/// The status text of a raw header block: from its 10th byte to the first CR LF after it.
Text StatusTextOf(TextView responseHeaders);

} // namespace qw
