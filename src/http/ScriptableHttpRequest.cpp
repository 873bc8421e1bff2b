#include "http/ScriptableHttpRequest.h"

#include "http/Base64.h"
#include "http/CookieText.h"
#include "http/CurlTransfer.h"
#include "http/HeaderText.h"
#include "http/HttpRequestObject.h"
#include "http/RequestCore.h"
#include "text/CodePage.h"
#include "text/HttpAddress.h"
#include "text/TextMarkers.h"
#include "text/TextSearch.h"

#include <optional>
#include <utility>
#include <vector>

namespace qw {
namespace {

constexpr int kDefaultTimeoutMs = 15000;
// What the request object uses when its time-outs are left alone.
constexpr int kObjectConnectMs = 60000;
constexpr int kObjectReceiveMs = 30000;

// Its default lines; the Referer line gets the address after it.
constexpr DefaultHeader kDefaultHeaders[] = {
    {"Accept:", "Accept: */*", false},
    {"Referer:", "Referer: ", false},
    {"Accept-Language:", "Accept-Language: zh-cn", false},
    {"User-Agent:", "User-Agent: Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)", false},
    {"Content-Type:", "Content-Type: application/x-www-form-urlencoded", true},
};

// Request headers as the object keeps them: setting a name again replaces its value.
class RequestHeaders
{
public:
    void Set(const Text& name, const Text& value)
    {
        if (name.empty())
            return;
        for (auto& [existing, old] : m_headers) {
            if (SameHeaderName(existing, name)) {
                old = value;
                return;
            }
        }
        m_headers.emplace_back(name, value);
    }
    bool Has(TextView name) const
    {
        for (const auto& header : m_headers) {
            if (SameHeaderName(header.first, name))
                return true;
        }
        return false;
    }
    // libcurl's list; "Name;" sends a header with an empty value. A line that cannot be
    // added is left out and the rest still go, as the object does.
    CurlHeaderList List() const
    {
        CurlHeaderListBuilder list;
        for (const auto& [name, value] : m_headers)
            list.Append(value.empty() ? name + ";" : name + ": " + value);
        list.SuppressCurlDefaults(Has("Accept"), Has("Content-Type"));
        return list.Take();
    }

private:
    std::vector<std::pair<Text, Text>> m_headers;
};

// Session (proxy, protocols, certificates), time-outs, the address and redirects. Each
// step goes on whatever the one before it gave; the transfer then fails or not.
void ApplyConnection(CURL* easy, TextView url, const ScriptableHttpOptions& o, std::optional<std::string>& certificates)
{
    ApplySessionOptions(easy, o.proxy, certificates);
    const int connectMs = o.timeoutSeconds == -1 ? kObjectConnectMs : ScriptableTimeoutMilliseconds(o.timeoutSeconds);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, long{connectMs});
    const std::optional<HttpAddress> address = CrackHttpAddress(url);
    curl_easy_setopt(easy, CURLOPT_URL, address ? address->RequestUrl().c_str() : "");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, o.noRedirect ? 0L : 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
}

// The proxy's credentials: as Basic authentication (target 0), or as a Proxy-Authorization
// line that goes to the proxy only, never through a tunnel to the server.
CurlHeaderList ApplyProxyCredentials(CURL* easy, const ScriptableHttpOptions& o)
{
    CurlHeaderList proxyHeaders;
    if (o.proxy.empty() || o.proxyUserName.empty())
        return proxyHeaders;
    if (o.credentialTarget == 0) {
        curl_easy_setopt(easy, CURLOPT_HTTPAUTH, long{CURLAUTH_BASIC});
        curl_easy_setopt(easy, CURLOPT_USERNAME, o.proxyUserName.c_str());
        curl_easy_setopt(easy, CURLOPT_PASSWORD, o.proxyPassword.c_str());
        return proxyHeaders;
    }
    CurlHeaderListBuilder list;
    list.Append("Proxy-Authorization: Basic " + Base64Encode(o.proxyUserName + ":" + o.proxyPassword));
    proxyHeaders = list.Take();
    curl_easy_setopt(easy, CURLOPT_HEADEROPT, long{CURLHEADER_SEPARATE});
    curl_easy_setopt(easy, CURLOPT_PROXYHEADER, proxyHeaders.get());
    return proxyHeaders;
}

// The cookie list (its "Cookie:" taken out) and the block's lines, each name set once; a
// "Connection: keep-alive" line is not sent.
RequestHeaders CollectHeaders(const Text& block, const std::optional<Text>& cookies)
{
    RequestHeaders headers;
    if (cookies)
        headers.Set("Cookie", *cookies);
    if (block.find("\r\n") == Text::npos) {
        headers.Set(HeaderLineName(block), HeaderLineValue(block));
        return headers;
    }
    for (const Text& line : SplitItems(block, "\r\n")) {
        const Text name = HeaderLineName(line);
        const Text value = HeaderLineValue(line);
        if (line.empty() || (name == "Connection" && value == "keep-alive"))
            continue;
        headers.Set(name, value);
    }
    return headers;
}

// What the object reports: the header lines without the status line, the status, and the
// cookies of the response (merged into the caller's list when asked).
void ReportResponse(CURL* easy, const Transfer& transfer, const ScriptableHttpOptions& o, std::optional<Text> cookies,
                    HttpResult& result)
{
    Text responseHeaders;
    if (!transfer.headers.empty()) {
        const std::size_t statusEnd = transfer.headers.find("\r\n");
        responseHeaders =
            statusEnd == std::string::npos ? Text() : TextFromBytes(transfer.headers.substr(statusEnd + 2));
    }
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    result.statusCode = static_cast<int>(status);
    Text collected;
    CollectResponseCookies(responseHeaders, collected);
    if (o.mergeCookies && cookies)
        MergeCookieTexts(*cookies, collected);
    result.headers = std::move(responseHeaders);
    result.newCookies = std::move(collected);
    result.mergedCookies = std::move(cookies);
}

} // namespace

Text BuildScriptableHeaders(TextView extraHeaders, TextView url, HttpMethod method, const HeaderBlockRules& rules)
{
    Text block(extraHeaders);
    if (rules.addDefaults) {
        for (const DefaultHeader& header : kDefaultHeaders) {
            if (!NeedsDefaultHeader(block, header, method))
                continue;
            block += "\r\n";
            block += header.line;
            if (header.test == "Referer:")
                block += url;
        }
    }
    return rules.normalize ? NormalizeHeaderNames(block) : block;
}

int ScriptableTimeoutMilliseconds(int timeoutSeconds)
{
    if (timeoutSeconds == -1)
        return kObjectReceiveMs;
    if (timeoutSeconds < 1)
        return kDefaultTimeoutMs;
    return timeoutSeconds > INT32_MAX / 1000 ? INT32_MAX : timeoutSeconds * 1000;
}

HttpResult ScriptableHttpRequest(TextView url, const ScriptableHttpOptions& o)
{
    const HttpMethod method = o.method;
    HttpResult result;
    result.body.emplace();
    std::optional<HttpRequestObject> own;
    CURL* easy = o.requestObject ? o.requestObject->Handle() : own.emplace().Handle();
    if (!easy)
        return result;
    curl_easy_reset(easy); // a kept object starts each request afresh, keeping its connections

    std::optional<std::string> certificates;
    ApplyConnection(easy, url, o, certificates);
    const CurlHeaderList proxyHeaders = ApplyProxyCredentials(easy, o);
    const Text block = BuildScriptableHeaders(o.extraHeaders, url, method,
                                              {.addDefaults = o.addDefaultHeaders, .normalize = o.normalizeHeaders});
    // The list's own "Cookie:" is taken out; the list goes on without it, merged or not.
    std::optional<Text> cookies = o.cookies;
    if (cookies && !cookies->empty() && ContainsNoCase(*cookies, "Cookie:"))
        cookies = ReplaceText(*cookies, "Cookie:", "", true);
    const CurlHeaderList headerList = CollectHeaders(block, cookies).List();
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headerList.get());
    const std::string body =
        !o.postBytes.empty() ? std::string(o.postBytes.begin(), o.postBytes.end()) : AnsiToUtf8(o.postText);
    ApplyMethod(easy, method, body);

    Transfer transfer;
    transfer.mayRepeat = method == HttpMethod::Get || method == HttpMethod::Head;
    CollectInto(easy, transfer);
    Stop stop = Stop::None;
    // The window gets its events while the request waits, and closing it ends the request.
    RunTransfer(easy, transfer, ScriptableTimeoutMilliseconds(o.timeoutSeconds), true, stop);
    ReportResponse(easy, transfer, o, std::move(cookies), result);
    // A kept object must not point at lists that end with this call.
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(easy, CURLOPT_PROXYHEADER, nullptr);
    result.body->assign(transfer.body.begin(), transfer.body.end());
    return result;
}

} // namespace qw
