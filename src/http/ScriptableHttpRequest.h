#pragma once
// One synchronous HTTP or HTTPS request that returns the raw response body as bytes, with
// the header set, cookie handling and defaults of the scriptable request object the
// program's share request was written for. It has no error texts: whatever happens, it
// returns the body it got (empty when there is none).

#include "text/Text.h"

namespace qw {

class HttpRequestObject;

struct ScriptableHttpOptions
{
    int method = 0;          ///< as NativeHttpRequest; outside 0..7 means GET
    Text postText{};         ///< sent as UTF-8 when `postBytes` is empty
    Text* cookies = nullptr; ///< null: not given. Given: sent (also when ""), and merged
    Text* newCookies = nullptr;
    Text extraHeaders{};
    Text* responseHeaders = nullptr; ///< the header lines of the response, each ending in CR LF
    int* statusCode = nullptr;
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

ByteBuffer ScriptableHttpRequest(TextView url, const ScriptableHttpOptions& options = {});

/// The time-out of each phase in ms: -1 leaves the object's own (30 s to receive), below 1
/// otherwise means 15 s.
int ScriptableTimeoutMilliseconds(int timeoutSeconds);

/// The header block before it is set line by line: the caller's block, the defaults the
/// block lacks each appended after a CR LF, normalised when asked.
Text BuildScriptableHeaders(TextView extraHeaders, TextView url, int method, bool addDefaultHeaders,
                            bool normalizeHeaders);

} // namespace qw
