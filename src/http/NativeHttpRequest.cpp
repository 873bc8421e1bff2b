#include "http/NativeHttpRequest.h"

#include "http/CookieText.h"
#include "http/CurlHandles.h"
#include "http/CurlTransfer.h"
#include "http/FetchLog.h"
#include "http/HeaderText.h"
#include "http/PageCharset.h"
#include "http/RequestCore.h"
#include "http/TransferHooks.h"
#include "text/CodePage.h"
#include "text/HttpAddress.h"
#include "text/TextMarkers.h"
#include "text/TextSearch.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <sstream>
#include <string>

namespace qw {
namespace {

using Failure = RequestFailure;

constexpr DefaultHeader kDefaultHeaders[] = {
    {"User-Agent: ", "User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)", false},
    {"Accept: ", "Accept: text/html, application/xhtml+xml, */*", false},
    {"Accept-Encoding: ", "Accept-Encoding: gbk, GB2312", false},
    {"Accept-Language: ", "Accept-Language: zh-cn", false},
    {"Content-Type:", "Content-Type: application/x-www-form-urlencoded", true},
    {"Cache-Control: ", "Cache-Control: no-cache", false},
};

// ---- the transfer ---------------------------------------------------------------------

bool IsSendFailure(CURLcode code)
{
    switch (code) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SEND_ERROR:
    case CURLE_PROXY:
    case CURLE_LOGIN_DENIED:
        return true;
    default:
        return false;
    }
}

// Which numbered text a transfer that did not end well gets, by the step it failed in.
//   711: the request did not get out: name lookup, connection, TLS handshake or
//        certificate check, sending, the proxy, or a stall before the request was sent;
//   712: it got out but no complete response came back: nothing, garbage, a reset, too
//        many redirects, or a stall while waiting;
//   713: the response headers came, the body broke off: a reset, a stall, an end before the
//        announced length or the chunked end, a body over the size limit; reading stops,
//        what was read is kept as the raw body, and no page is returned.
std::optional<Failure> ClassifyTransfer(CURL* easy, CURLcode code, const Transfer& transfer, std::size_t bodySize)
{
    if (code == CURLE_OK && transfer.headersComplete)
        return std::nullopt;
    if (code == CURLE_TOO_MANY_REDIRECTS)
        return Failure::NoResponse;
    if (code == CURLE_UNSUPPORTED_PROTOCOL && transfer.headersComplete)
        return std::nullopt; // a redirect off http and https is not followed: its response is the answer
    if (transfer.headersComplete)
        return Failure::Read;
    if (IsSendFailure(code))
        return Failure::Send;
    curl_off_t uploaded = 0;
    curl_easy_getinfo(easy, CURLINFO_SIZE_UPLOAD_T, &uploaded);
    const bool requestSent = transfer.connectionReady && static_cast<std::size_t>(uploaded) >= bodySize;
    return requestSent ? Failure::NoResponse : Failure::Send;
}

class Request
{
public:
    Request(TextView url, const NativeHttpOptions& options) : m_url(url), m_options(options) {}
    HttpResult Run();

private:
    // Hands the window its events, when the request runs on the window's thread.
    void Yield() const
    {
        if (m_options.handleEvents)
            ProcessPendingEvents();
    }
    HttpResult Fail(Failure failure)
    {
        m_result.failure = failure;
        return std::move(m_result);
    }
    // The steps of a request, in order.
    std::optional<Failure> Prepare(CurlEasy& easy);
    std::optional<Failure> Perform(CURL* easy, Transfer& transfer);
    /// Asked to decode, the response came in a coding the request did not ask for (a site
    /// that labels its text "Content-Encoding: UTF-8", or one this libcurl lacks), which
    /// libcurl refuses: the body is then taken once more as it comes.
    bool CameInAnUnaskedCoding(const Transfer& transfer) const;
    void ReadResponseHead(CURL* easy, const Transfer& transfer);
    void MakePage(std::string body);
    // The set-up steps, in the order of the numbered errors they can give.
    std::optional<Failure> SetUp(CURL* easy, const HttpAddress& address);
    std::optional<Failure> ApplyConnection(CURL* easy, const HttpAddress& address);
    std::optional<Failure> ApplyCredentials(CURL* easy);
    std::optional<Failure> ApplyCookiesAndRedirects(CURL* easy);
    std::optional<Failure> ApplyHeaderBlock(CURL* easy);

    TextView m_url;
    const NativeHttpOptions& m_options;
    HttpResult m_result;
    std::string m_body;
    CurlHeaderList m_headerList;
    std::optional<std::string> m_certificates;
    CURLcode m_code = CURLE_OK; ///< of the latest transfer
};

bool Ok(CURLcode code)
{
    return code == CURLE_OK;
}

std::optional<Failure> Request::SetUp(CURL* easy, const HttpAddress& address)
{
    if (auto failure = ApplyConnection(easy, address))
        return failure;
    if (auto failure = ApplyCredentials(easy))
        return failure;
    if (auto failure = ApplyCookiesAndRedirects(easy))
        return failure;
    return ApplyHeaderBlock(easy);
}

// Session (proxy, protocols, certificates), time-outs, the address and the verb.
std::optional<Failure> Request::ApplyConnection(CURL* easy, const HttpAddress& address)
{
    const NativeHttpOptions& o = m_options;
    if (!ApplySessionOptions(easy, o.proxy, m_certificates))
        return Failure::Session;
    if (!Ok(curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, long{TimeoutMilliseconds(o.timeoutSeconds)})))
        return Failure::Timeouts;
    if (!Ok(curl_easy_setopt(easy, CURLOPT_URL, address.RequestUrl().c_str())) ||
        !Ok(curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L)))
        return Failure::Connection;
    if (!ApplyMethod(easy, o.method, m_body))
        return Failure::Request;
    // "" lets libcurl decode whatever it can; the header line is the caller's.
    if (o.decodeContent && !Ok(curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "")))
        return Failure::Request;
    return std::nullopt;
}

// Basic credentials at the server and at the proxy, each only when both parts are given.
std::optional<Failure> Request::ApplyCredentials(CURL* easy)
{
    const NativeHttpOptions& o = m_options;
    if (!o.userName.empty() && !o.password.empty()) {
        if (!Ok(curl_easy_setopt(easy, CURLOPT_HTTPAUTH, long{CURLAUTH_BASIC})) ||
            !Ok(curl_easy_setopt(easy, CURLOPT_USERNAME, o.userName.c_str())) ||
            !Ok(curl_easy_setopt(easy, CURLOPT_PASSWORD, o.password.c_str())))
            return Failure::Credentials;
    }
    if (!o.proxyUserName.empty() && !o.proxyPassword.empty()) {
        if (!Ok(curl_easy_setopt(easy, CURLOPT_PROXYAUTH, long{CURLAUTH_BASIC})) ||
            !Ok(curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, o.proxyUserName.c_str())) ||
            !Ok(curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, o.proxyPassword.c_str())))
            return Failure::Credentials;
    }
    return std::nullopt;
}

// With a cookie list the transfer keeps the cookies of its own redirects; without one it
// neither sends nor keeps any. Redirects are followed (at most 10) unless switched off.
std::optional<Failure> Request::ApplyCookiesAndRedirects(CURL* easy)
{
    const NativeHttpOptions& o = m_options;
    if (CookieFeatureOption(o.cookies) == CookieFeature::On && !Ok(curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "")))
        return Failure::CookieOption;
    if (!Ok(curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, o.noRedirect ? 0L : 1L)) ||
        !Ok(curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L)))
        return Failure::Redirects;
    return std::nullopt;
}

// The header block, line by line; only its lines go out besides Host.
std::optional<Failure> Request::ApplyHeaderBlock(CURL* easy)
{
    const NativeHttpOptions& o = m_options;
    const Text block = BuildRequestHeaders(
        o.extraHeaders, o.method, o.cookies,
        {.addDefaults = o.addDefaultHeaders, .normalize = o.normalizeHeaders, .decodedCodings = o.decodeContent});
    // libcurl builds the request head in a buffer of 1 MiB and gives up on a longer one
    // before anything is sent; such a block cannot be added, whatever comes of the rest.
    constexpr std::size_t kMaxHeaderBlock = (1u << 20) - (64u << 10);
    if (block.size() > kMaxHeaderBlock)
        return Failure::Headers;
    CurlHeaderListBuilder list;
    bool hasAccept = false, hasContentType = false;
    for (const Text& line : SplitItems(block, "\r\n")) {
        if (line.empty())
            continue;
        const std::size_t colon = line.find(':');
        if (colon == Text::npos)
            return Failure::Headers;
        const Text name = HeaderLineName(line);
        hasAccept = hasAccept || SameHeaderName(name, "Accept");
        hasContentType = hasContentType || SameHeaderName(name, "Content-Type");
        // libcurl drops a "Name:" line with nothing after it; "Name;" sends it empty.
        const Text entry = TrimSpaces(line.substr(colon + 1)).empty() ? line.substr(0, colon) + ";" : line;
        if (!list.Append(entry))
            return Failure::Headers;
    }
    if (!list.SuppressCurlDefaults(hasAccept, hasContentType))
        return Failure::Headers;
    m_headerList = list.Take();
    if (!Ok(curl_easy_setopt(easy, CURLOPT_HTTPHEADER, m_headerList.get())))
        return Failure::Headers;
    return std::nullopt;
}

// Everything before the transfer: the address, a handle and its options.
std::optional<Failure> Request::Prepare(CurlEasy& easy)
{
    const NativeHttpOptions& o = m_options;
    if (!CurlReady() || TransfersAborted() || (o.cancel && o.cancel->load()))
        return Failure::Platform;
    const std::optional<HttpAddress> address = CrackHttpAddress(m_url);
    if (!address)
        return Failure::Address;
    easy.reset(curl_easy_init());
    if (!easy)
        return Failure::Session;
    m_body = !o.postBytes.empty() ? std::string(o.postBytes.begin(), o.postBytes.end()) : o.postText;
    return SetUp(easy.get(), *address);
}

// Runs the transfer; a failure that ended it notes the step and the reason.
std::optional<Failure> Request::Perform(CURL* easy, Transfer& transfer)
{
    const NativeHttpOptions& o = m_options;
    transfer.maxBody = o.maxBodyBytes;
    transfer.mayRepeat = o.method == HttpMethod::Get || o.method == HttpMethod::Head;
    CollectInto(easy, transfer);
    Stop stop = Stop::None;
    const CURLcode code =
        RunTransfer(easy, transfer, TimeoutMilliseconds(o.timeoutSeconds), o.handleEvents, stop, o.cancel, o.limits);
    m_code = code;
    const std::optional<Failure> failure = ClassifyTransfer(easy, code, transfer, m_body.size());
    if (failure) {
        const TransferFault fault = FaultOf(easy, code, stop, transfer);
        m_result.fault = fault == TransferFault::None ? TransferFault::Other : fault;
        m_result.reason = TransferFailureReason(m_result.fault, code);
    }
    return failure;
}

bool Request::CameInAnUnaskedCoding(const Transfer& transfer) const
{
    if (!m_options.decodeContent || m_code != CURLE_BAD_CONTENT_ENCODING || !transfer.headersComplete)
        return false;
    std::vector<Text> asked = {"identity"};
    for (const Text& item : SplitItems(HeaderLineValue(AcceptEncodingLine()), ","))
        asked.push_back(FoldedAscii(TrimSpaces(item)));
    for (const Text& line : SplitItems(TextFromBytes(transfer.headers), "\r\n")) {
        if (!SameHeaderName(HeaderLineName(line), "Content-Encoding"))
            continue;
        for (const Text& item : SplitItems(HeaderLineValue(line), ",")) {
            const Text coding = FoldedAscii(TrimSpaces(item));
            if (!coding.empty() && std::find(asked.begin(), asked.end(), coding) == asked.end())
                return true;
        }
    }
    return false;
}

// The final response's header block, its status, its Location and its cookies.
void Request::ReadResponseHead(CURL* easy, const Transfer& transfer)
{
    const NativeHttpOptions& o = m_options;
    Text headers = TextFromBytes(transfer.headers);
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    m_result.statusCode = static_cast<int>(status);
    if (const char* url = nullptr; Ok(curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &url)) && url)
        m_result.finalAddress = url;
    Text collected;
    for (const Text& line : SplitItems(headers, "\r\n")) {
        if (line.size() >= 10 && FindText(TextView(line).substr(0, 10), "Location: ", 1, true) == 1)
            m_result.redirectLocation = line.substr(10);
        Yield();
    }
    CollectResponseCookies(headers, collected);
    if (o.mergeCookies && !o.cookies.empty()) {
        Text merged = o.cookies;
        MergeCookieTexts(merged, collected);
        m_result.mergedCookies = std::move(merged);
    }
    m_result.newCookies = std::move(collected);
    m_result.headers = std::move(headers);
}

// The page is made from the body itself, not from a copy of it: a big page passes through
// as few buffers as possible.
void Request::MakePage(std::string body)
{
    Text charset = m_options.charsetLabel;
    if (charset.empty()) {
        const TextView head = TextView(body).substr(0, 1024);
        charset = MetaCharsetLabel(head.substr(0, head.find('\0')));
    }
    if (m_options.pageForm == PageForm::Utf16) {
        DecodedPage decoded = DecodePage(std::move(body), charset);
        m_result.charset = std::move(decoded.encoding);
        m_result.pageUtf16 = std::move(decoded.text);
        return;
    }
    m_result.charset = PageCharset(body, charset);
    m_result.page = PageText(std::move(body), m_result.charset);
}

HttpResult Request::Run()
{
    CurlEasy easy;
    if (const std::optional<Failure> failure = Prepare(easy))
        return Fail(*failure);
    Transfer transfer;
    std::optional<Failure> failure = Perform(easy.get(), transfer);
    if (failure && CameInAnUnaskedCoding(transfer) &&
        Ok(curl_easy_setopt(easy.get(), CURLOPT_HTTP_CONTENT_DECODING, 0L))) {
        qCDebug(lcFetch) << "a response came in a coding not asked for; read again as it comes";
        m_result.fault = TransferFault::None;
        m_result.reason.clear();
        transfer = Transfer{};
        failure = Perform(easy.get(), transfer);
    }
    // A body that broke off (before its announced length or the chunked end, or past the
    // size limit) still hands out the headers and the bytes that came, but keeps its error
    // and makes no page, so half a page never passes for a whole one.
    if (failure && *failure != Failure::Read)
        return Fail(*failure);
    m_result.failure = failure;
    if (!transfer.headers.empty()) {
        ReadResponseHead(easy.get(), transfer);
        if (m_options.keepBody)
            m_result.body.emplace(transfer.body.begin(), transfer.body.end());
        if (!failure)
            MakePage(std::move(transfer.body));
    }
    Yield();
    return std::move(m_result);
}

} // namespace

int TimeoutMilliseconds(int timeoutSeconds)
{
    if (timeoutSeconds < 1)
        return 30000;
    return timeoutSeconds > INT32_MAX / 1000 ? INT32_MAX : timeoutSeconds * 1000;
}

CookieFeature CookieFeatureOption(TextView cookies)
{
    return cookies.empty() ? CookieFeature::Off : CookieFeature::On;
}

Text BuildRequestHeaders(TextView extraHeaders, HttpMethod method, TextView cookies, const HeaderBlockRules& rules)
{
    Text block;
    if (!extraHeaders.empty()) {
        block = Text(extraHeaders);
        block += "\r\n";
    }
    if (rules.addDefaults) {
        for (const DefaultHeader& header : kDefaultHeaders) {
            if (NeedsDefaultHeader(block, header, method)) {
                // A body that is decoded here asks for what can be decoded, in the place of
                // the routine's own line, as a browser orders its lines.
                const bool codings = rules.decodedCodings && header.test == TextView("Accept-Encoding: ");
                block += codings ? AcceptEncodingLine() : Text(header.line);
                block += "\r\n";
            }
        }
    }
    if (rules.normalize)
        block = NormalizeHeaderNames(block);
    if (block.find("Connection") != Text::npos && FindHeaderValue(block, "Connection") == "keep-alive")
        block = ReplaceText(block, "Connection: keep-alive\r\n", ""); // one at the very end stays
    if (!ContainsNoCase(block, "Cookie:") && !cookies.empty()) {
        block += ContainsNoCase(cookies, "Cookie:") ? "\r\n" : "\r\nCookie: ";
        block += cookies;
        block += "\r\n";
    }
    return block;
}

Text StatusTextOf(TextView responseHeaders)
{
    if (responseHeaders.size() < 10)
        return {};
    const TextView rest = responseHeaders.substr(9);
    return Text(rest.substr(0, rest.find("\r\n")));
}

Text AcceptEncodingLine()
{
    static const Text line = [] {
        Text accepted;
        const auto add = [&accepted](const char* encoding) {
            accepted += accepted.empty() ? "" : ", ";
            accepted += encoding;
        };
        if (const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW)) {
            if (info->features & CURL_VERSION_LIBZ) {
                add("gzip");
                add("deflate");
            }
            if (info->features & CURL_VERSION_BROTLI)
                add("br");
            if (info->features & CURL_VERSION_ZSTD)
                add("zstd");
        }
        return "Accept-Encoding: " + (accepted.empty() ? Text("identity") : accepted);
    }();
    return line;
}

HttpResult NativeHttpRequest(TextView url, const NativeHttpOptions& options)
{
    return Request(url, options).Run();
}

} // namespace qw
