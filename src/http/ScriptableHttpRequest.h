#pragma once
// One synchronous HTTP or HTTPS request that returns the raw response body as bytes, with
// the header set, cookie handling and defaults of the scriptable request object the
// program's share request was written for. It has no error texts: whatever happens, it
// returns the body it got (empty when there is none).

#include "http/HttpResult.h"
#include "text/Text.h"

#include <optional>

namespace qw {

class HttpRequestObject;

struct ScriptableHttpOptions
{
    HttpMethod method = HttpMethod::Get;
    Text postText{}; ///< sent as UTF-8 when `postBytes` is empty
    /// Absent: not given. Given: sent (also when ""), and merged; the list as it stands after
    /// the request comes back in the result's `mergedCookies`.
    std::optional<Text> cookies{};
    Text extraHeaders{};
    bool noRedirect = false;
    ByteBuffer postBytes{};
    Text proxy{};           ///< "host:port" for every scheme
    int timeoutSeconds = 0; ///< -1: the object's own; below 1 otherwise: 15
    Text proxyUserName{};   ///< used only with a proxy
    Text proxyPassword{};
    int credentialTarget = 1;                   ///< 0: the credentials are for the server; 1: for the proxy
    HttpRequestObject* requestObject = nullptr; ///< a kept object to work on instead of a new one
    bool mergeCookies = true;
    bool addDefaultHeaders = true;
    bool normalizeHeaders = true;
};

/// The result's `body` is always there (empty when none came), as are its `headers` (the
/// header lines without the status line, "" when none came), `statusCode` and `newCookies`;
/// it has no `failure`, no page and no charset.
HttpResult ScriptableHttpRequest(TextView url, const ScriptableHttpOptions& options = {});

/// The time-out of each phase in ms: -1 leaves the object's own (30 s to receive), below 1
/// otherwise means 15 s.
int ScriptableTimeoutMilliseconds(int timeoutSeconds);

/// The header block before it is set line by line: the caller's block, the defaults the
/// block lacks each appended after a CR LF, normalised when asked.
Text BuildScriptableHeaders(TextView extraHeaders, TextView url, HttpMethod method, const HeaderBlockRules& rules);

} // namespace qw
