#include "http/NativeHttpRequest.h"

#include "GbkLiteral.h"
#include "LoopbackHttpServer.h"
#include "TestPeers.h"
#include "http/TransferHooks.h"
#include "text/HttpAddress.h"

#include "ScopedEnvironment.h"
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace qw {
namespace {

using test::Gbk;
using test::LoopbackHttpServer;
using test::RecordedRequest;
using test::Reply;

const std::vector<std::string> kDefaultLines = {
    "User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)",
    "Accept: text/html, application/xhtml+xml, */*",
    "Accept-Encoding: gbk, GB2312",
    "Accept-Language: zh-cn",
    "Cache-Control: no-cache",
};

Reply Ok(const std::string& body, std::vector<std::string> headers = {})
{
    return {LoopbackHttpServer::Response("200 OK", headers, body)};
}

// The caller's variables, filled with values a request must not touch unless it gets there.
struct Outputs
{
    Text cookies;
    Text newCookies = "untouched";
    Text responseHeaders = "untouched";
    Text redirectLocation = "untouched";
    Text statusOrError = "untouched";
    ByteBuffer responseBytes = {'u'};
    TransferFault fault = TransferFault::None;

    // Sends `cookies`, and writes into each variable what the result has for it; the page
    // is returned.
    Text Request(TextView url, NativeHttpOptions options)
    {
        options.cookies = cookies;
        options.keepBody = true;
        const HttpResult result = NativeHttpRequest(url, options);
        if (result.mergedCookies)
            cookies = *result.mergedCookies;
        if (result.newCookies)
            newCookies = *result.newCookies;
        if (result.headers)
            responseHeaders = *result.headers;
        if (result.redirectLocation)
            redirectLocation = *result.redirectLocation;
        if (const std::optional<Text> status = result.StatusOrError())
            statusOrError = *status;
        if (result.body)
            responseBytes = *result.body;
        fault = result.fault;
        return result.page;
    }
};

// Header lines after Host, which libcurl always sends first.
std::vector<std::string> LinesAfterHost(const RecordedRequest& request)
{
    std::vector<std::string> lines = request.headerLines;
    if (!lines.empty() && lines.front().starts_with("Host: "))
        lines.erase(lines.begin());
    return lines;
}

class HttpRequest : public testing::Test
{
protected:
    void TearDown() override
    {
        SetTransfersAborted(false);
        SetProcessPendingEventsHook({});
    }

    test::ScopedEnvironment environment{"QUILLWATCH_CA_FILE", std::nullopt};
};

TEST_F(HttpRequest, ColonlessBlockSendsExactlyTheDefaultLines)
{
    LoopbackHttpServer server([](const RecordedRequest&) { return Ok("hello"); });
    Outputs out;
    const Text page = out.Request(server.Base() + "/a/b?x=1", {.extraHeaders = "just text"});
    EXPECT_EQ(page, "hello");
    EXPECT_EQ(out.statusOrError, "200 OK");
    EXPECT_EQ(out.responseBytes, (ByteBuffer{'h', 'e', 'l', 'l', 'o'}));
    ASSERT_EQ(server.Requests().size(), 1u);
    const RecordedRequest request = server.Requests()[0];
    EXPECT_EQ(request.requestLine, "GET /a/b?x=1 HTTP/1.1");
    EXPECT_EQ(request.headerLines.front(), "Host: 127.0.0.1:" + std::to_string(server.Port()));
    EXPECT_EQ(LinesAfterHost(request), kDefaultLines);
    EXPECT_EQ(out.newCookies, "") << "written once the headers are read";
}

TEST_F(HttpRequest, MethodNumbers)
{
    LoopbackHttpServer server([](const RecordedRequest& r) {
        return r.requestLine.starts_with("HEAD") ? Reply{"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n"} : Ok("ok");
    });
    const std::pair<int, std::string> cases[] = {{0, "GET"},    {1, "POST"},  {2, "HEAD"}, {3, "PUT"}, {4, "OPTIONS"},
                                                 {5, "DELETE"}, {6, "TRACE"}, {9, "GET"},  {-1, "GET"}};
    for (const auto& [method, verb] : cases) {
        SCOPED_TRACE(method);
        Outputs out;
        out.Request(server.Base() + "/m", {.method = MethodOfNumber(method)});
        EXPECT_EQ(out.statusOrError, "200 OK");
        EXPECT_EQ(server.Requests().back().requestLine, verb + " /m HTTP/1.1");
    }
    EXPECT_EQ(std::string(MethodVerb(HttpMethod::Connect)), "CONNECT");
}

TEST_F(HttpRequest, PostBodiesAndContentType)
{
    LoopbackHttpServer server([](const RecordedRequest&) { return Ok(""); });
    Outputs out;
    out.Request(server.Base() + "/p", {.method = HttpMethod::Post, .postText = "a=1&b=2"});
    RecordedRequest request = server.Requests().back();
    EXPECT_EQ(request.body, "a=1&b=2");
    EXPECT_EQ(request.Header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(request.Header("Expect"), "") << "no 100-continue dance";

    out.Request(server.Base() + "/p", {.method = HttpMethod::Post, .postText = "ignored", .postBytes = {'\0', 'b'}});
    EXPECT_EQ(server.Requests().back().body, std::string("\0b", 2)) << "bytes win over text";

    out.Request(server.Base() + "/p",
                {.method = HttpMethod::Put, .postText = "put", .extraHeaders = "Content-Type: text/plain"});
    request = server.Requests().back();
    EXPECT_EQ(request.requestLine, "PUT /p HTTP/1.1");
    EXPECT_EQ(request.body, "put");
    EXPECT_EQ(request.Header("Content-Type"), "text/plain");
}

TEST_F(HttpRequest, CallerHeaderLines)
{
    LoopbackHttpServer server([](const RecordedRequest&) { return Ok(""); });
    struct Case
    {
        const char* name;
        Text extraHeaders;
        Text cookies;
        std::vector<std::string> lines;
    };
    std::vector<std::string> withX = kDefaultLines;
    withX[0] = "User-Agent: X";
    std::vector<std::string> twoAgents = {"User-Agent:X"};
    twoAgents.insert(twoAgents.end(), kDefaultLines.begin(), kDefaultLines.end());
    std::vector<std::string> cookieLine = kDefaultLines;
    cookieLine.push_back("Cookie: a=1");
    std::vector<std::string> callerCookie = {"Cookie: z=9"};
    callerCookie.insert(callerCookie.end(), kDefaultLines.begin(), kDefaultLines.end());
    const Case cases[] = {
        {"lower-case user agent replaces the default", "user-agent: X", "", withX},
        {"no space after the colon does not count", "User-Agent:X", "", twoAgents},
        {"cookie list becomes a Cookie line", "", "a=1", cookieLine},
        {"cookie list with its own prefix goes unchanged", "", "Cookie: a=1", cookieLine},
        {"a cookie line in the block wins", "cookie: z=9", "a=1", callerCookie},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        Outputs out;
        out.cookies = row.cookies;
        out.Request(server.Base() + "/", {.extraHeaders = row.extraHeaders, .mergeCookies = false});
        EXPECT_EQ(LinesAfterHost(server.Requests().back()), row.lines);
    }
}

TEST_F(HttpRequest, RequestHeaderBlockRules)
{
    struct Case
    {
        const char* name;
        Text extra;
        bool defaults;
        bool normalize;
        Text expected;
    };
    const Case cases[] = {
        {"keep-alive line removed", "Connection: keep-alive\r\nX-A: 1", false, true, "X-A: 1"},
        {"keep-alive at the very end stays", "X-A: 1\r\nConnection: keep-alive", false, true,
         "X-A: 1\r\nConnection: keep-alive"},
        {"other connection values stay", "Connection: close\r\nX-A: 1", false, true, "Connection: close\r\nX-A: 1"},
        {"no normalisation keeps the final CR LF", "x-a: 1", false, false, "x-a: 1\r\n"},
        {"defaults appended in order", "X: 1", true, true,
         "X: 1\r\nUser-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)\r\n"
         "Accept: text/html, application/xhtml+xml, */*\r\nAccept-Encoding: gbk, GB2312\r\n"
         "Accept-Language: zh-cn\r\nCache-Control: no-cache"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(BuildRequestHeaders(row.extra, HttpMethod::Get, "",
                                      {.addDefaults = row.defaults, .normalize = row.normalize}),
                  row.expected);
    }
    EXPECT_NE(BuildRequestHeaders("", HttpMethod::Post, "", {}).find("Content-Type: application/x-www-form-urlencoded"),
              Text::npos);
    EXPECT_EQ(BuildRequestHeaders("", HttpMethod::Get, "", {}).find("Content-Type"), Text::npos);
}

TEST_F(HttpRequest, SmallRulesTables)
{
    EXPECT_EQ(TimeoutMilliseconds(0), 30000);
    EXPECT_EQ(TimeoutMilliseconds(-3), 30000);
    EXPECT_EQ(TimeoutMilliseconds(5), 5000);
    EXPECT_EQ(static_cast<int>(CookieFeatureOption("")), 63);
    EXPECT_EQ(static_cast<int>(CookieFeatureOption("a=1")), 79);
    EXPECT_EQ(StatusTextOf("HTTP/1.1 200 OK\r\nA: b\r\n\r\n"), "200 OK");
    EXPECT_EQ(StatusTextOf("HTTP/1.1 302 Found\r\n"), "302 Found");
    EXPECT_EQ(StatusTextOf("HTTP/1.1"), "");
}

TEST_F(HttpRequest, AddressCracking)
{
    struct Case
    {
        const char* url;
        bool ok;
        bool secure;
        Text host;
        int port;
        Text objectName;
    };
    const Case cases[] = {
        {"http://example.test:8080/a/b?x=1", true, false, "example.test", 8080, "/a/b?x=1"},
        {"https://example.test", true, true, "example.test", 443, "/"},
        {"http://example.test?x=1", true, false, "example.test", 80, "/"},
        {"HTTP://Example.test/p#frag", true, false, "Example.test", 80, "/p"},
        {"http://u:p@h/x", true, false, "h", 80, "/x"},
        {"http://[::1]:81/", true, false, "::1", 81, "/"},
        {"ftp://example.test/", false, false, "", 0, ""},
        {"http://", false, false, "", 0, ""},
        {"http://h:0/", false, false, "", 0, ""},
        {"http://h:65536/", false, false, "", 0, ""},
        {"http://h:8a/", false, false, "", 0, ""},
        {"http://h/a b", false, false, "", 0, ""},
        {"example.test/x", false, false, "", 0, ""},
        {"", false, false, "", 0, ""},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.url);
        const auto address = CrackHttpAddress(row.url);
        ASSERT_EQ(address.has_value(), row.ok);
        if (!address)
            continue;
        EXPECT_EQ(address->secure, row.secure);
        EXPECT_EQ(address->host, row.host);
        EXPECT_EQ(address->port, row.port);
        EXPECT_EQ(address->ObjectName(), row.objectName);
    }
}

TEST(HttpAddress, WithoutUserInfo)
{
    struct Case
    {
        const char* address;
        const char* shared;
    };
    const Case cases[] = {
        {"http://reader:secret@novels.test/book/1", "http://novels.test/book/1"},
        {"https://reader@novels.test:8443/b?x=1", "https://novels.test:8443/b?x=1"},
        {"http://a:b@c@novels.test/", "http://novels.test/"},
        {"http://novels.test/book/a@b", "http://novels.test/book/a@b"},
        {"http://novels.test?who=a@b", "http://novels.test?who=a@b"},
        {"http://novels.test#a@b", "http://novels.test#a@b"},
        {"http://evil.test\\@novels.test/", "http://evil.test\\@novels.test/"},
        {"http://novels.test", "http://novels.test"},
        {"not an address @ all", "not an address @ all"},
    };
    for (const Case& row : cases)
        EXPECT_EQ(WithoutUserInfo(row.address), row.shared) << row.address;
}

TEST_F(HttpRequest, BadAddressesAndRefusedPortsLeaveOutputsAlone)
{
    struct Case
    {
        const char* name;
        std::string url;
        Text error;
    };
    const Case cases[] = {
        {"malformed", "http//nothing", Utf8ToAnsi("701 解析URL地址失败!")},
        {"other scheme", "file:///etc/passwd", Utf8ToAnsi("701 解析URL地址失败!")},
        {"refused port", "http://127.0.0.1:" + std::to_string(test::UnusedPort()) + "/",
         Utf8ToAnsi("711 发送请求失败!")},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        Outputs out;
        EXPECT_EQ(out.Request(row.url, {}), "");
        EXPECT_EQ(out.statusOrError, row.error);
        EXPECT_EQ(out.responseHeaders, "untouched");
        EXPECT_EQ(out.newCookies, "untouched");
        EXPECT_EQ(out.redirectLocation, "untouched");
        EXPECT_EQ(out.responseBytes, ByteBuffer{'u'});
    }
}

TEST_F(HttpRequest, TimeOutsPerPhase)
{
    struct Case
    {
        const char* name;
        Reply::Then then;
        std::string sent;
        Text expectedStatus;
        Text expectedPage;
    };
    const Case cases[] = {
        {"server never answers", Reply::Then::StallForever, "", Utf8ToAnsi("712 服务器未响应!"), ""},
        {"body stalls halfway", Reply::Then::StallForever, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npart",
         Utf8ToAnsi("713 读取数据失败!"), ""},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        LoopbackHttpServer server([&](const RecordedRequest&) { return Reply{row.sent, row.then}; });
        Outputs out;
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(out.Request(server.Base() + "/", {.timeoutSeconds = 1}), row.expectedPage);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
        EXPECT_EQ(out.statusOrError, row.expectedStatus);
    }

    {
        // On a kept connection libcurl reports no connect time; silence there is still the
        // server's, not a host that was never reached, once a new connection meets it too.
        SCOPED_TRACE("server falls silent on the connection it kept open, and on a new one");
        LoopbackHttpServer server([](const RecordedRequest& request) {
            return request.requestLine.starts_with("GET /first ")
                       ? Reply{LoopbackHttpServer::Response("200 OK", {}, "page")}
                       : Reply{"", Reply::Then::SilentUntilAnotherClient};
        });
        Outputs first;
        ASSERT_EQ(first.Request(server.Base() + "/first", {}), "page");
        Outputs out;
        EXPECT_EQ(out.Request(server.Base() + "/second", {.timeoutSeconds = 1}), "");
        EXPECT_EQ(out.statusOrError, Utf8ToAnsi("712 服务器未响应!"));
        EXPECT_EQ(out.fault, TransferFault::Silent);
        const std::vector<RecordedRequest> requests = server.Requests();
        ASSERT_EQ(requests.size(), 3u);
        EXPECT_EQ(requests[1].connection, requests[0].connection) << "the second request went on the kept connection";
        EXPECT_NE(requests[2].connection, requests[1].connection) << "and once more on a new one";
    }
    {
        // The TCP connect is done, the TLS handshake never answered: the host was not reached.
        SCOPED_TRACE("a TLS handshake that stalls");
        const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(::listen(listener, 4), 0); // the kernel completes the connect; nothing ever answers
        ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
        Outputs out;
        EXPECT_EQ(
            out.Request("https://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/", {.timeoutSeconds = 1}),
            "");
        EXPECT_EQ(out.fault, TransferFault::ConnectTimeout);
        EXPECT_EQ(out.statusOrError, Utf8ToAnsi("711 发送请求失败!"));
        ::close(listener);
    }

    test::DeadPort dead;
    Outputs out;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(out.Request("http://127.0.0.1:" + std::to_string(dead.Port()) + "/", {.timeoutSeconds = 1}), "");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    EXPECT_EQ(out.statusOrError, Utf8ToAnsi("711 发送请求失败!")) << "a host that never answers the connection";
}

TEST_F(HttpRequest, BrokenResponses)
{
    struct Case
    {
        const char* name;
        std::string sent;
        Reply::Then then;
        Text status;
        Text page;
        std::string bytes = "u"; ///< the raw body handed out; "u" is the caller's own value
    };
    const Text cutShort = Utf8ToAnsi("713 读取数据失败!");
    const Case cases[] = {
        // Half a page must never pass for a whole one: the error stays and no page comes back.
        {"body ends before its length", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789", Reply::Then::Close,
         cutShort, "", "0123456789"},
        {"chunked body without its end", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\na\r\n0123456789\r\n",
         Reply::Then::Close, cutShort, "", "0123456789"},
        {"garbage instead of headers", "garbage\r\n\r\n", Reply::Then::Close, Utf8ToAnsi("712 服务器未响应!"), ""},
        {"nothing at all", "", Reply::Then::Close, Utf8ToAnsi("712 服务器未响应!"), ""},
        {"zero byte ends the page text", LoopbackHttpServer::Response("200 OK", {}, std::string("ab\0cd", 5)),
         Reply::Then::KeepOpen, "200 OK", "ab", std::string("ab\0cd", 5)},
        {"header lines ending in a bare LF", "HTTP/1.1 200 OK\nContent-Length: 2\n\nok", Reply::Then::KeepOpen,
         "200 OK", "ok", "ok"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        LoopbackHttpServer server([&](const RecordedRequest&) { return Reply{row.sent, row.then}; });
        Outputs out;
        EXPECT_EQ(out.Request(server.Base() + "/", {.timeoutSeconds = 5}), row.page);
        EXPECT_EQ(out.statusOrError, row.status);
        EXPECT_EQ(std::string(out.responseBytes.begin(), out.responseBytes.end()), row.bytes);
    }
}

TEST_F(HttpRequest, HeaderLinesEndingInABareLf)
{
    LoopbackHttpServer server([](const RecordedRequest&) {
        return Reply{"HTTP/1.1 302 Found\nLocation: /next\nSet-Cookie: a=1; Path=/\nContent-Length: 0\n\n"};
    });
    Outputs out;
    out.Request(server.Base() + "/", {.noRedirect = true});
    EXPECT_EQ(out.statusOrError, "302 Found");
    EXPECT_EQ(out.redirectLocation, "/next");
    EXPECT_EQ(out.newCookies, "a=1");
    EXPECT_EQ(out.responseHeaders,
              "HTTP/1.1 302 Found\r\nLocation: /next\r\nSet-Cookie: a=1; Path=/\r\nContent-Length: 0\r\n\r\n");
}

TEST_F(HttpRequest, EndlessBodyStopsAtTheLimit)
{
    LoopbackHttpServer server([](const RecordedRequest&) {
        return Reply{"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n", Reply::Then::EndlessBody};
    });
    Outputs out;
    const Text page = out.Request(server.Base() + "/", {.timeoutSeconds = 5});
    EXPECT_EQ(out.statusOrError, Utf8ToAnsi("713 读取数据失败!"));
    EXPECT_LE(out.responseBytes.size(), kMaxResponseBody);
    EXPECT_GT(out.responseBytes.size(), kMaxResponseBody - (1u << 20));
    EXPECT_EQ(page, "") << "a body over the limit is no page";

    Outputs small;
    small.Request(server.Base() + "/", {.timeoutSeconds = 5, .maxBodyBytes = 1u << 20});
    EXPECT_EQ(small.statusOrError, Utf8ToAnsi("713 读取数据失败!"));
    EXPECT_LE(small.responseBytes.size(), 1u << 20) << "the caller's limit holds";
}

TEST_F(HttpRequest, RedirectsCookiesAndLocation)
{
    LoopbackHttpServer server([](const RecordedRequest& r) {
        if (r.requestLine.starts_with("GET /start"))
            return Reply{LoopbackHttpServer::Response("302 Found", {"Location: /next", "Set-Cookie: s=1; path=/"}, "")};
        return Ok("final", {"Set-Cookie: b=3"});
    });
    {
        Outputs out;
        out.Request(server.Base() + "/start", {.noRedirect = true});
        EXPECT_EQ(out.statusOrError, "302 Found");
        EXPECT_EQ(out.redirectLocation, "/next");
        EXPECT_EQ(out.newCookies, "s=1");
        EXPECT_EQ(server.Requests().size(), 1u);
    }
    {
        Outputs out; // no cookie list: the redirect's cookie is not kept
        EXPECT_EQ(out.Request(server.Base() + "/start", {}), "final");
        EXPECT_EQ(server.Requests().back().requestLine, "GET /next HTTP/1.1");
        EXPECT_EQ(server.Requests().back().Header("Cookie"), "");
        EXPECT_EQ(out.redirectLocation, "untouched") << "the final response has no Location";
        EXPECT_EQ(out.newCookies, "b=3");
    }
    {
        Outputs out; // with a cookie list the redirect's cookie goes along, and the merge runs
        out.cookies = "a=1; b=2";
        EXPECT_EQ(out.Request(server.Base() + "/start", {}), "final");
        EXPECT_NE(server.Requests().back().Header("Cookie").find("s=1"), std::string::npos);
        EXPECT_EQ(out.newCookies, "b=3; a=1");
        EXPECT_EQ(out.cookies, "b=3; a=1");
    }
}

TEST_F(HttpRequest, RedirectsNeverCarryCredentialsElsewhere)
{
    LoopbackHttpServer other([](const RecordedRequest&) { return Ok("elsewhere"); });
    LoopbackHttpServer first([&](const RecordedRequest&) {
        return Reply{LoopbackHttpServer::Response("302 Found", {"Location: " + other.Base() + "/x"}, "")};
    });
    Outputs out;
    out.cookies = "secret=1";
    const Text page =
        out.Request(first.Base() + "/", {.extraHeaders = "Authorization: Bearer t", .userName = "u", .password = "p"});
    EXPECT_EQ(page, "elsewhere");
    ASSERT_EQ(first.Requests().size(), 1u);
    EXPECT_EQ(first.Requests()[0].Header("Cookie"), "secret=1");
    ASSERT_EQ(other.Requests().size(), 1u);
    EXPECT_EQ(other.Requests()[0].Header("Cookie"), "");
    EXPECT_EQ(other.Requests()[0].Header("Authorization"), "");

    LoopbackHttpServer toFile([](const RecordedRequest&) {
        return Reply{LoopbackHttpServer::Response("302 Found", {"Location: file:///etc/passwd"}, "")};
    });
    Outputs fileOut;
    EXPECT_EQ(fileOut.Request(toFile.Base() + "/", {}), "");
    EXPECT_EQ(fileOut.statusOrError, "302 Found") << "a redirect off http and https is not followed";
}

TEST_F(HttpRequest, BasicAuthenticationAtTheServer)
{
    LoopbackHttpServer server([](const RecordedRequest&) { return Ok(""); });
    Outputs out;
    out.Request(server.Base() + "/", {.userName = "user", .password = "pass"});
    EXPECT_EQ(server.Requests().back().Header("Authorization"), "Basic dXNlcjpwYXNz");
    out.Request(server.Base() + "/", {.userName = "user"});
    EXPECT_EQ(server.Requests().back().Header("Authorization"), "") << "both parts are needed";
}

TEST_F(HttpRequest, CharsetOfThePage)
{
    struct Case
    {
        const char* name;
        std::string body;
        Text page;
    };
    const Case cases[] = {
        {"utf-8 is decoded", "<meta charset=\"utf-8\">中文", "<meta charset=\"utf-8\">" + Gbk("中文")},
        {"gbk stays", "<meta charset=gbk>" + Gbk("中文"), "<meta charset=gbk>" + Gbk("中文")},
        {"gb2312 stays", "<meta charset=gb2312>" + Gbk("中文"), "<meta charset=gb2312>" + Gbk("中文")},
        {"no declaration stays", Gbk("中文"), Gbk("中文")},
        {"declaration past 1024 bytes is not seen", std::string(1100, ' ') + "<meta charset=iso-8859-1>\xE9",
         std::string(1100, ' ') + "<meta charset=iso-8859-1>\xE9"},
        {"declaration within 1024 bytes is seen", "<meta charset=iso-8859-1>\xE9", "<meta charset=iso-8859-1>\xA8\xA6"},
        {"unknown charset stays", "<meta charset=x-no-such-set>\xFF", "<meta charset=x-no-such-set>\xFF"},
        // Mislabelled pages: the bytes win over the label, or the chapter would read as changed.
        {"gbk bytes under a utf-8 label stay gbk", "<meta charset=UTF-8>" + Gbk("第一章") + "\xFF",
         "<meta charset=UTF-8>" + Gbk("第一章") + "\xFF"},
        {"utf-8 bytes under a gbk label are decoded", "<meta charset=gbk>第一章", "<meta charset=gbk>" + Gbk("第一章")},
        {"utf-8 bytes without a label are decoded", "<p>第一章</p>", "<p>" + Gbk("第一章") + "</p>"},
        {"utf-8 bytes under a GB2312 label are decoded", "<meta charset=GB2312>第一章",
         "<meta charset=GB2312>" + Gbk("第一章")},
        {"gbk bytes under a GBK label stay", "<meta charset=GBK>" + Gbk("第一章"),
         "<meta charset=GBK>" + Gbk("第一章")},
        {"byte-order mark dropped", "\xEF\xBB\xBF<meta charset=utf-8>", "<meta charset=utf-8>"},
        // Labels as browsers read them. 丂 (81 40) is outside GB2312: a strict GB2312 reading loses it.
        {"GB2312 in capitals keeps GBK extension characters", "<meta charset=GB2312>\x81\x40" + Gbk("第一章"),
         "<meta charset=GB2312>\x81\x40" + Gbk("第一章")},
        {"x-gbk keeps GBK extension characters", "<meta charset=\"X-GBK\">\x81\x40",
         "<meta charset=\"X-GBK\">\x81\x40"},
        {"latin1 is read as windows-1252", "<meta charset=LATIN1>\x93x\x94", "<meta charset=LATIN1>\xA1\xB0x\xA1\xB1"},
        {"big5 is decoded", "<meta charset=big5>\xA4\xA4\xA4\xE5", "<meta charset=big5>" + Gbk("中文")},
        {"shift_jis is decoded", "<meta charset=Shift_JIS>\x93\xFA\x96\x7B", "<meta charset=Shift_JIS>" + Gbk("日本")},
        {"a utf-16 label in the head is read as utf-8", "<meta charset=utf-16le>第一章",
         "<meta charset=utf-16le>" + Gbk("第一章")},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        LoopbackHttpServer server([&](const RecordedRequest&) { return Ok(row.body); });
        Outputs out;
        EXPECT_EQ(out.Request(server.Base() + "/", {}), row.page);
        EXPECT_EQ(std::string(out.responseBytes.begin(), out.responseBytes.end()), row.body) << "raw bytes kept";
    }
}

TEST_F(HttpRequest, HugeAndOddHeaderBlocks)
{
    LoopbackHttpServer server([](const RecordedRequest&) { return Ok("fine"); });
    const auto block = [](int lines) {
        Text many;
        for (int i = 0; i < lines; ++i)
            many += "X-" + std::to_string(i) + ": v\r\n";
        return many;
    };
    Outputs out;
    const Text page = out.Request(server.Base() + "/", {.extraHeaders = block(50000), .timeoutSeconds = 10});
    EXPECT_EQ(page, "fine");
    EXPECT_EQ(out.statusOrError, "200 OK");
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0].Header("X-0"), "v");
    EXPECT_EQ(server.Requests()[0].Header("X-49999"), "v") << "every line of a big block goes out";

    Outputs tooMany;
    EXPECT_EQ(tooMany.Request(server.Base() + "/", {.extraHeaders = block(100000)}), "");
    EXPECT_EQ(tooMany.statusOrError, Utf8ToAnsi("710 设置协议头失败!")) << "a block past what can be sent";
    EXPECT_EQ(server.Requests().size(), 1u);

    Outputs nul;
    EXPECT_EQ(nul.Request(server.Base() + "/", {.extraHeaders = std::string("X-A: 1\0X-B: 2", 13)}), "fine");
    EXPECT_EQ(server.Requests().back().Header("X-A"), "1");

    LoopbackHttpServer garbage([](const RecordedRequest&) {
        return Reply{"HTTP/1.1 200 OK\r\n\x01\x02: \xFF\r\nSet-Cookie\r\n: x\r\nContent-Length: 2\r\n\r\nok"};
    });
    Outputs odd;
    EXPECT_EQ(odd.Request(garbage.Base() + "/", {.timeoutSeconds = 5}), "");
    EXPECT_EQ(odd.statusOrError, Utf8ToAnsi("712 服务器未响应!")) << "a head that is not HTTP is no response";
    EXPECT_EQ(odd.responseHeaders, "untouched");
}

TEST_F(HttpRequest, HttpsVerifiesCertificates)
{
    test::TestCertificate certificate;
    LoopbackHttpServer server([](const RecordedRequest&) { return Ok("secure"); }, certificate.CertificateFile(),
                              certificate.KeyFile());
    Outputs untrusted;
    EXPECT_EQ(untrusted.Request(server.Base() + "/", {.timeoutSeconds = 5}), "");
    EXPECT_EQ(untrusted.statusOrError, Utf8ToAnsi("711 发送请求失败!"));

    environment.Set("QUILLWATCH_CA_FILE", certificate.CertificateFile());
    Outputs trusted;
    EXPECT_EQ(trusted.Request(server.Base() + "/s", {.timeoutSeconds = 5}), "secure");
    EXPECT_EQ(trusted.statusOrError, "200 OK");
}

TEST_F(HttpRequest, AnUnreadableCaFileIsReportedOnce)
{
    test::TestCertificate certificate;
    LoopbackHttpServer secure([](const RecordedRequest&) { return Ok("secure"); }, certificate.CertificateFile(),
                              certificate.KeyFile());
    LoopbackHttpServer plain([](const RecordedRequest&) { return Ok("plain"); });
    environment.Set("QUILLWATCH_CA_FILE", "/nonexistent/quillwatch-ca.pem");
    testing::internal::CaptureStderr();
    Outputs first, second;
    EXPECT_EQ(first.Request(plain.Base() + "/", {.timeoutSeconds = 5}), "plain");
    EXPECT_EQ(second.Request(secure.Base() + "/", {.timeoutSeconds = 5}), "")
        << "only the system's certificates are trusted";
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(second.statusOrError, Utf8ToAnsi("711 发送请求失败!"));
    const std::size_t at = said.find("/nonexistent/quillwatch-ca.pem");
    ASSERT_NE(at, std::string::npos) << said;
    EXPECT_EQ(said.find("/nonexistent/quillwatch-ca.pem", at + 1), std::string::npos) << "said more than once";
}

TEST_F(HttpRequest, ThroughAProxyWithBasicAuthentication)
{
    test::TinyProxy proxy("reader", "s3cret");
    LoopbackHttpServer server([](const RecordedRequest&) { return Ok("via proxy"); });
    Outputs out;
    EXPECT_EQ(
        out.Request(
            server.Base() + "/p",
            {.proxy = proxy.Address(), .proxyUserName = "reader", .proxyPassword = "s3cret", .timeoutSeconds = 10}),
        "via proxy");
    EXPECT_EQ(out.statusOrError, "200 OK");
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0].Header("Proxy-Authorization"), "") << "the proxy keeps its credentials";

    Outputs refused;
    refused.Request(server.Base() + "/p", {.proxy = proxy.Address(), .timeoutSeconds = 10});
    EXPECT_EQ(refused.statusOrError.substr(0, 3), "407");
    EXPECT_EQ(server.Requests().size(), 1u);

    test::TestCertificate certificate;
    LoopbackHttpServer secure([](const RecordedRequest&) { return Ok("tunnelled"); }, certificate.CertificateFile(),
                              certificate.KeyFile());
    environment.Set("QUILLWATCH_CA_FILE", certificate.CertificateFile());
    Outputs tunnelled;
    EXPECT_EQ(
        tunnelled.Request(
            secure.Base() + "/",
            {.proxy = proxy.Address(), .proxyUserName = "reader", .proxyPassword = "s3cret", .timeoutSeconds = 10}),
        "tunnelled");
}

TEST_F(HttpRequest, WindowEventsDuringTransferAndAbort)
{
    LoopbackHttpServer slow([](const RecordedRequest&) {
        return Reply{LoopbackHttpServer::Response("200 OK", {}, "late"), Reply::Then::KeepOpen, 400};
    });
    int calls = 0;
    SetProcessPendingEventsHook([&] { ++calls; });
    Outputs out;
    EXPECT_EQ(out.Request(slow.Base() + "/", {}), "late");
    EXPECT_GE(calls, 4) << "the window gets its events while the transfer waits";

    LoopbackHttpServer stalled([](const RecordedRequest&) { return Reply{"", Reply::Then::StallForever}; });
    SetProcessPendingEventsHook([] { SetTransfersAborted(true); });
    Outputs aborted;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(aborted.Request(stalled.Base() + "/", {}), "");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5)) << "closing ends it promptly";
    EXPECT_EQ(aborted.statusOrError, Utf8ToAnsi("712 服务器未响应!"));
}

// The body arrives straight into place when its length is announced, in blocks when it is
// not (chunked, or ended by closing); either way it comes out whole.
TEST_F(HttpRequest, BodiesComeWholeWithAndWithoutAnAnnouncedLength)
{
    const std::string big = [] {
        std::string text;
        for (int i = 0; text.size() < 3u * 1024 * 1024; ++i)
            text += "line " + std::to_string(i) + "\r\n";
        return text;
    }();
    const auto chunked = [](const std::string& body) {
        std::string reply = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
        for (std::size_t at = 0; at < body.size(); at += 100000) {
            const std::string piece = body.substr(at, 100000);
            char size[16];
            std::snprintf(size, sizeof size, "%zx", piece.size());
            reply += std::string(size) + "\r\n" + piece + "\r\n";
        }
        return reply + "0\r\n\r\n";
    };
    const struct
    {
        const char* name;
        Reply reply;
        std::string body;
    } rows[] = {
        {"a short body with its length", Ok("short"), "short"},
        {"3 MiB with its length", Ok(big), big},
        {"3 MiB chunked", {chunked(big)}, big},
        {"300 KB ended by closing",
         {"HTTP/1.1 200 OK\r\n\r\n" + big.substr(0, 300000), Reply::Then::Close},
         big.substr(0, 300000)},
    };
    for (const auto& row : rows) {
        LoopbackHttpServer server([&](const RecordedRequest&) { return row.reply; });
        Outputs out;
        out.Request(server.Base() + "/", {});
        EXPECT_EQ(out.statusOrError, "200 OK") << row.name;
        EXPECT_TRUE(out.responseBytes == ByteBuffer(row.body.begin(), row.body.end()))
            << row.name << ": " << out.responseBytes.size() << " bytes of " << row.body.size();
    }
}

// A request the window's events start while another waits on the same thread runs beside
// it, and both end with their own answers.
TEST_F(HttpRequest, ARequestFromTheWindowsEventsRunsBesideTheOneWaiting)
{
    LoopbackHttpServer slow([](const RecordedRequest&) {
        return Reply{LoopbackHttpServer::Response("200 OK", {}, "outer"), Reply::Then::KeepOpen, 300};
    });
    LoopbackHttpServer quick([](const RecordedRequest&) { return Ok("inner"); });
    Text inner;
    bool started = false;
    SetProcessPendingEventsHook([&] {
        if (std::exchange(started, true))
            return;
        Outputs out;
        inner = out.Request(quick.Base() + "/", {});
    });
    Outputs out;
    EXPECT_EQ(out.Request(slow.Base() + "/", {.handleEvents = true}), "outer");
    EXPECT_EQ(inner, "inner");
    EXPECT_EQ(out.Request(quick.Base() + "/", {}), "inner") << "the thread's transfers go on after";
}

// A site's next request goes on the connection its last one left open; one the server
// closed, with or without saying so, costs the request nothing but a new connection.
TEST_F(HttpRequest, ASitesNextRequestGoesOnTheConnectionLeftOpen)
{
    const std::string page = LoopbackHttpServer::Response("200 OK", {}, "page");
    const struct
    {
        const char* name;
        Reply reply;
        std::vector<int> connections;
    } rows[] = {
        {"left open", {page}, {1, 1, 1}},
        {"closed after each reply without a word", {page, Reply::Then::Close}, {1, 2, 3}},
        {"closed after saying so", Ok("page", {"Connection: close"}), {1, 2, 3}},
    };
    for (const auto& row : rows) {
        LoopbackHttpServer server([&](const RecordedRequest&) { return row.reply; });
        for (int i = 0; i < 3; ++i) {
            Outputs out;
            EXPECT_EQ(out.Request(server.Base() + "/" + std::to_string(i), {}), "page")
                << row.name << ", request " << i;
            EXPECT_EQ(out.statusOrError, "200 OK") << row.name << ", request " << i;
        }
        std::vector<int> connections;
        for (const RecordedRequest& request : server.Requests())
            connections.push_back(request.connection);
        EXPECT_EQ(connections, row.connections) << row.name;
    }
}

// After sleep, or on a new network, a kept connection may lead nowhere: a router dropped it
// without a word. The request goes once more, at once, on a new connection, and the page
// comes as if nothing had happened; a request that may not go twice (POST) does not.
TEST_F(HttpRequest, AKeptConnectionThatLeadsNowhereIsTriedOnceMoreOnANewOne)
{
    const std::string page = LoopbackHttpServer::Response("200 OK", {}, "page");
    const struct
    {
        const char* name;
        Reply onTheKeptConnection;
        HttpMethod method;
        Text result;
        std::vector<int> connections;
    } rows[] = {
        {"silent", {"", Reply::Then::SilentUntilAnotherClient}, HttpMethod::Get, "page", {1, 1, 2}},
        {"reset", {"", Reply::Then::Close}, HttpMethod::Get, "page", {1, 1, 2}},
        {"silent, to a POST", {"", Reply::Then::SilentUntilAnotherClient}, HttpMethod::Post, "", {1, 1}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        LoopbackHttpServer server([&](const RecordedRequest& request) {
            const bool secondOnTheFirst = request.connection == 1 && !request.requestLine.starts_with("GET /first ");
            return secondOnTheFirst ? row.onTheKeptConnection : Reply{page};
        });
        Outputs first;
        ASSERT_EQ(first.Request(server.Base() + "/first", {}), "page");
        Outputs out;
        EXPECT_EQ(out.Request(server.Base() + "/second", {.method = row.method, .timeoutSeconds = 1}), row.result);
        std::vector<int> connections;
        for (const RecordedRequest& request : server.Requests())
            connections.push_back(request.connection);
        EXPECT_EQ(connections, row.connections);
    }
}

TEST_F(HttpRequest, KeptConnectionsAreDroppedOnWakingAndAfterTheirIdleTime)
{
    LoopbackHttpServer server([](const RecordedRequest&) { return Ok("page"); });
    const auto connections = [&] {
        std::vector<int> numbers;
        for (const RecordedRequest& request : server.Requests())
            numbers.push_back(request.connection);
        return numbers;
    };
    Outputs out;
    ASSERT_EQ(out.Request(server.Base() + "/1", {}), "page");
    ASSERT_EQ(out.Request(server.Base() + "/2", {}), "page");
    DropKeptConnections(); // the machine woke, or the network came back
    ASSERT_EQ(out.Request(server.Base() + "/3", {}), "page");
    EXPECT_EQ(connections(), (std::vector<int>{1, 1, 2}));

    test::ScopedEnvironment shortLife("QUILLWATCH_KEPT_CONNECTION_SECONDS", "1");
    ASSERT_EQ(out.Request(server.Base() + "/4", {}), "page");
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    ASSERT_EQ(out.Request(server.Base() + "/5", {}), "page");
    EXPECT_EQ(connections(), (std::vector<int>{1, 1, 2, 2, 3})) << "idle past its age, a connection is not used";
}

// A redirect's first leg answered; the second leg's connection was reset before a byte of
// its response: that is a reset (the host's), not a response cut short (the page's).
TEST_F(HttpRequest, AResetOnARedirectsSecondLegIsAReset)
{
    LoopbackHttpServer target([](const RecordedRequest&) { return Reply{"", Reply::Then::Close}; });
    LoopbackHttpServer server([&](const RecordedRequest&) {
        return Reply{LoopbackHttpServer::Response("302 Found", {"Location: " + target.Base() + "/there"}, "moved")};
    });
    Outputs out;
    EXPECT_EQ(out.Request(server.Base() + "/here", {.timeoutSeconds = 2}), "");
    EXPECT_EQ(out.fault, TransferFault::Reset);
    EXPECT_EQ(target.Requests().size(), 1u) << "the second leg was asked";
}

} // namespace
} // namespace qw
