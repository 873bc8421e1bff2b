#pragma once
// One synchronous HTTP or HTTPS request that returns the page as GBK text: the request
// headers are built as one text block from the caller's block, the default headers and
// the cookie list; failures come back as numbered failures ("711 发送请求失败!" and so on)
// in the result; a page that declares another charset in its first 1024 bytes is
// converted from it. Runs on libcurl; keeps no state between calls.

#include "http/HttpResult.h"
#include "http/TransferFault.h"
#include "text/Text.h"

#include <atomic>
#include <cstddef>
#include <string>

namespace qw {

/// Largest body kept; a longer one stops reading as a read failure.
constexpr std::size_t kMaxResponseBody = 256u << 20;

/// How the page is handed out.
enum class PageForm {
    Gbk,   ///< converted to GBK, in `page`
    Utf16, ///< decoded once into UTF-16, in `pageUtf16`, for a reader that searches it there
};

/// Whether a request may send and keep cookies: the feature code the cookie list selects.
enum class CookieFeature { Off = 63, On = 79 };

/// The optional parameters.
struct NativeHttpOptions
{
    HttpMethod method = HttpMethod::Get;
    Text postText{}; ///< the body when `postBytes` is empty
    /// Sent with the request; "" sends none, and the transfer then keeps none of its redirects'.
    Text cookies{};
    Text extraHeaders{}; ///< the caller's header block
    bool noRedirect = false;
    Text userName{}; ///< Basic credentials at the server
    Text password{};
    Text proxy{};         ///< "host:port", or "" for none
    Text proxyUserName{}; ///< Basic credentials at the proxy
    Text proxyPassword{};
    int timeoutSeconds = 0; ///< per phase; below 1 means 30
    /// The response's cookies are merged into `cookies` (when it is not ""), and the merged
    /// list comes back in the result.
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
    /// A charset label that overrides what the page declares; "" to go by the page.
    Text charsetLabel{};
    /// Bounds on the whole transfer besides the per-phase time-outs; none by default.
    TransferLimits limits{};
    PageForm pageForm = PageForm::Gbk;
    /// The raw body comes back too, as a copy beside the page.
    bool keepBody = false;
    /// Compressed bodies are taken and decoded (every encoding AcceptEncodingLine names);
    /// `maxBodyBytes` then bounds the decoded body, so a small body that expands past it
    /// ends as too large. The routine's own Accept-Encoding line is then AcceptEncodingLine,
    /// unless the caller's block has one. A body in a coding not asked for is read as it
    /// comes (a second transfer, once).
    bool decodeContent = false;
};

/// "Accept-Encoding: " and the content encodings the HTTP library decodes here (gzip and
/// deflate, br and zstd where it was built with them).
Text AcceptEncodingLine();

/// Runs the request. The result's `failure` says why no page came ("711 发送请求失败!" and so
/// on through `StatusOrError`); headers, cookies and the raw body come back as far as the
/// request got. A body cut short keeps its failure (713) and makes no page.
HttpResult NativeHttpRequest(TextView url, const NativeHttpOptions& options = {});

// The rules the routine applies, for the tests and for the scriptable routine.

/// Milliseconds of each phase.
int TimeoutMilliseconds(int timeoutSeconds);
/// The cookie feature the cookie list selects: off for "", else on.
CookieFeature CookieFeatureOption(TextView cookies);
/// The header block sent with the request; libcurl adds only the Host line before it.
Text BuildRequestHeaders(TextView extraHeaders, HttpMethod method, TextView cookies, const HeaderBlockRules& rules);
/// The status text of a raw header block: from its 10th byte to the first CR LF after it.
Text StatusTextOf(TextView responseHeaders);

} // namespace qw
