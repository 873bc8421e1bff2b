#include "http/ScriptableHttpRequest.h"

#include "http/Base64.h"
#include "http/CookieText.h"
#include "http/CurlTransfer.h"
#include "http/HeaderText.h"
#include "http/HttpAddress.h"
#include "http/HttpRequestObject.h"
#include "text/CodePage.h"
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

struct DefaultHeader
{
    TextView test;
    TextView line; // the Referer line gets the address after it
    bool postOnly;
};

constexpr DefaultHeader kDefaultHeaders[] = {
    {"Accept:", "Accept: */*", false},
    {"Referer:", "Referer: ", false},
    {"Accept-Language:", "Accept-Language: zh-cn", false},
    {"User-Agent:", "User-Agent: Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)", false},
    {"Content-Type:", "Content-Type: application/x-www-form-urlencoded", true},
};

bool ContainsNoCase(TextView text, TextView sought)
{
    return FindText(text, sought, 1, true) != -1;
}

// Request headers as the object keeps them: setting a name again replaces its value.
class RequestHeaders
{
public:
    void Set(const Text& name, const Text& value)
    {
        if (name.empty())
            return;
        for (auto& [existing, old] : m_headers) {
            if (existing.size() == name.size() && FindText(existing, name, 1, true) == 1) {
                old = value;
                return;
            }
        }
        m_headers.emplace_back(name, value);
    }
    bool Has(TextView name) const
    {
        for (const auto& header : m_headers) {
            if (header.first.size() == name.size() && FindText(header.first, name, 1, true) == 1)
                return true;
        }
        return false;
    }
    // libcurl's list; "Name;" sends a header with an empty value.
    CurlHeaderList List() const
    {
        curl_slist* list = nullptr;
        curl_slist* tail = nullptr;
        const auto append = [&](const std::string& entry) {
            curl_slist* node = curl_slist_append(nullptr, entry.c_str());
            if (!node)
                return;
            (tail ? tail->next : list) = node;
            tail = node;
        };
        for (const auto& [name, value] : m_headers)
            append(value.empty() ? name + ";" : name + ": " + value);
        // Only the set lines go out besides Host and Content-Length.
        append("Expect:");
        if (!Has("Accept"))
            append("Accept:");
        if (!Has("Content-Type"))
            append("Content-Type:");
        return CurlHeaderList(list);
    }

private:
    std::vector<std::pair<Text, Text>> m_headers;
};

} // namespace

Text BuildScriptableHeaders(TextView extraHeaders, TextView url, int method, bool addDefaultHeaders,
                            bool normalizeHeaders)
{
    Text block(extraHeaders);
    if (addDefaultHeaders) {
        for (const DefaultHeader& header : kDefaultHeaders) {
            if ((header.postOnly && method != 1) || ContainsNoCase(block, header.test))
                continue;
            block += "\r\n";
            block += header.line;
            if (header.test == "Referer:")
                block += url;
        }
    }
    return normalizeHeaders ? NormalizeHeaderNames(block) : block;
}

int ScriptableTimeoutMilliseconds(int timeoutSeconds)
{
    if (timeoutSeconds == -1)
        return kObjectReceiveMs;
    if (timeoutSeconds < 1)
        return kDefaultTimeoutMs;
    return timeoutSeconds > INT32_MAX / 1000 ? INT32_MAX : timeoutSeconds * 1000;
}

ByteBuffer ScriptableHttpRequest(TextView url, const ScriptableHttpOptions& o)
{
    const int method = o.method < 0 || o.method > 7 ? 0 : o.method;
    std::optional<HttpRequestObject> own;
    CURL* easy = o.requestObject ? o.requestObject->Handle() : own.emplace().Handle();
    if (!easy)
        return {};
    curl_easy_reset(easy); // a kept object starts each request afresh, keeping its connections

    // Each step goes on whatever the one before it gave; the transfer then fails or not.
    std::optional<std::string> certificates;
    ApplySessionOptions(easy, o.proxy, certificates);
    const int timeoutMs = ScriptableTimeoutMilliseconds(o.timeoutSeconds);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, long{o.timeoutSeconds == -1 ? kObjectConnectMs : timeoutMs});
    const std::optional<HttpAddress> address = CrackHttpAddress(url);
    curl_easy_setopt(easy, CURLOPT_URL, address ? address->RequestUrl().c_str() : "");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, o.noRedirect ? 0L : 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);

    const Text block = BuildScriptableHeaders(o.extraHeaders, url, method, o.addDefaultHeaders, o.normalizeHeaders);

    CurlHeaderList proxyHeaders;
    if (!o.proxy.empty() && !o.proxyUserName.empty()) {
        if (o.credentialTarget == 0) {
            curl_easy_setopt(easy, CURLOPT_HTTPAUTH, long{CURLAUTH_BASIC});
            curl_easy_setopt(easy, CURLOPT_USERNAME, o.proxyUserName.c_str());
            curl_easy_setopt(easy, CURLOPT_PASSWORD, o.proxyPassword.c_str());
        } else {
            // Sent to the proxy only, never through a tunnel to the server.
            const Text header = "Proxy-Authorization: Basic " + Base64Encode(o.proxyUserName + ":" + o.proxyPassword);
            proxyHeaders.reset(curl_slist_append(nullptr, header.c_str()));
            curl_easy_setopt(easy, CURLOPT_HEADEROPT, long{CURLHEADER_SEPARATE});
            curl_easy_setopt(easy, CURLOPT_PROXYHEADER, proxyHeaders.get());
        }
    }

    RequestHeaders headers;
    if (o.cookies) {
        if (!o.cookies->empty() && ContainsNoCase(*o.cookies, "Cookie:"))
            *o.cookies = ReplaceText(*o.cookies, "Cookie:", "", true);
        headers.Set("Cookie", *o.cookies);
    }
    if (block.find("\r\n") == Text::npos) {
        headers.Set(HeaderLineName(block), HeaderLineValue(block));
    } else {
        for (const Text& line : SplitItems(block, "\r\n")) {
            const Text name = HeaderLineName(line);
            const Text value = HeaderLineValue(line);
            if (line.empty() || (name == "Connection" && value == "keep-alive"))
                continue;
            headers.Set(name, value);
        }
    }
    const CurlHeaderList headerList = headers.List();
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headerList.get());

    const std::string body = !o.postBytes.empty() ? std::string(o.postBytes.begin(), o.postBytes.end())
                                                  : AnsiToUtf8(o.postText);
    ApplyMethod(easy, method, body);

    Transfer transfer;
    CollectInto(easy, transfer);
    Stop stop = Stop::None;
    // The window gets its events while the request waits, and closing it ends the request.
    RunTransfer(easy, transfer, timeoutMs, true, stop);

    // What the object reports: the header lines without the status line, and the status.
    Text responseHeaders;
    if (!transfer.headers.empty()) {
        const std::size_t statusEnd = transfer.headers.find("\r\n");
        responseHeaders =
            statusEnd == std::string::npos ? Text() : TextFromBytes(transfer.headers.substr(statusEnd + 2));
    }
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    if (o.responseHeaders)
        *o.responseHeaders = responseHeaders;
    if (o.statusCode)
        *o.statusCode = static_cast<int>(status);
    Text collected;
    CollectResponseCookies(responseHeaders, collected);
    if (o.mergeCookies && o.cookies)
        MergeCookieTexts(*o.cookies, collected);
    if (o.newCookies)
        *o.newCookies = collected;
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(easy, CURLOPT_PROXYHEADER, nullptr);
    return ByteBuffer(transfer.body.begin(), transfer.body.end());
}

} // namespace qw
