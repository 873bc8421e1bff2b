/*
 * Sends real requests to a loopback server that records them, then compares both sides: the lines
 * and body that arrived, and the HttpResult that came back. The call returns only when the
 * exchange is over, so a test can read the newest recorded request straight after it. Proxy tests
 * put a tinyproxy in between, and the failure tests use a closed port and a server that never
 * answers. Header building and time-out conversion are also checked directly, without a
 * connection.
 */
#include "http/ScriptableHttpRequest.h"

#include "LoopbackHttpServer.h"
#include "TestPeers.h"
#include "http/HttpRequestObject.h"

#include <gtest/gtest.h>

#include <chrono>

namespace qw {
namespace {

using test::LoopbackHttpServer;
using test::RecordedRequest;
using test::Reply;

// Header lines as sent, without the ones libcurl always adds.
std::vector<std::string> OwnLines(const RecordedRequest& request)
{
    std::vector<std::string> lines;
    for (const std::string& line : request.headerLines) {
        // The remaining lines keep the order in which they arrived, because the tests compare
        // whole lists and so check order as well as content.
        if (!line.starts_with("Host: ") && !line.starts_with("Content-Length: "))
            lines.push_back(line);
    }
    return lines;
}

std::string AsString(const ByteBuffer& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

LoopbackHttpServer::Handler Answer(const std::string& body, std::vector<std::string> headers = {})
{
    // Captures by value, since the handler runs later, when the arguments given to Answer may be
    // gone. Every request gets the same reply.
    return [=](const RecordedRequest&) { return Reply{LoopbackHttpServer::Response("200 OK", headers, body)}; };
}

TEST(ScriptableHttpRequest, TheShareRequestGoesOutInTheTabledOrder)
{
    LoopbackHttpServer server(Answer("{\"ok\":1}", {"Set-Cookie: a=1; path=/", "Set-Cookie: b=2"}));
    const std::string url = server.Base() + "/webapp/json?x=1";
    // The post text is GBK, where D6 D0 is one character; it has to arrive as the UTF-8 bytes E4
    // B8 AD. The cookies come with their "Cookie:" prefix and the extra headers without a space
    // after the colon, and both must go out as ordinary "Name: value" lines.
    const HttpResult result = ScriptableHttpRequest(
        url, {.method = HttpMethod::Post,
              .postText = "{\"a\":\"\xD6\xD0\"}",
              .cookies = "Cookie:wyctoken=1234567890",
              .extraHeaders = "Content-Type:application/json;charset=utf-8\r\nUser-Agent:Mozilla/5.0 (Windows NT 10.0; "
                              "WOW64; Trident/7.0; rv:11.0) like Gecko"});
    EXPECT_EQ(AsString(*result.body), "{\"ok\":1}");
    EXPECT_EQ(result.statusCode, 200);
    // The first line has 23 characters, so taking 24 also shows that its carriage return is kept.
    EXPECT_EQ(result.headers->substr(0, 24), "Set-Cookie: a=1; path=/\r") << "header lines without the status line";
    // Cookies from the reply come first and the one that was sent follows. Attributes such as path
    // are dropped.
    EXPECT_EQ(result.newCookies, "a=1; b=2; wyctoken=1234567890");
    EXPECT_EQ(result.mergedCookies, "a=1; b=2; wyctoken=1234567890") << "the merge leaves the list in the result";

    const RecordedRequest request = server.Requests().at(0);
    EXPECT_EQ(request.requestLine, "POST /webapp/json?x=1 HTTP/1.1");
    // The caller's lines lead and the defaults follow. The default User-Agent is left out because
    // the caller gave one, and the Referer is the requested address itself, query included.
    EXPECT_EQ(OwnLines(request),
              (std::vector<std::string>{
                  "Cookie: wyctoken=1234567890",
                  "Content-Type: application/json;charset=utf-8",
                  "User-Agent: Mozilla/5.0 (Windows NT 10.0; WOW64; Trident/7.0; rv:11.0) like Gecko",
                  "Accept: */*",
                  "Referer: " + url,
                  "Accept-Language: zh-cn",
              }));
    EXPECT_EQ(request.body, "{\"a\":\"\xE4\xB8\xAD\"}") << "the text goes out as UTF-8";
}

TEST(ScriptableHttpRequest, CookiesGivenOrNot)
{
    LoopbackHttpServer server(Answer("", {"Set-Cookie: s=1"}));
    {
        // given, empty
        const HttpResult result = ScriptableHttpRequest(server.Base() + "/", {.cookies = Text()});
        const RecordedRequest request = server.Requests().back();
        // Searches the raw lines because Header() returns an empty string for a header that is
        // absent, as the next block relies on, and so could not tell an empty Cookie header from a
        // missing one.
        EXPECT_NE(std::find(request.headerLines.begin(), request.headerLines.end(), "Cookie:"),
                  request.headerLines.end())
            << "an empty Cookie header still goes out";
        EXPECT_EQ(result.mergedCookies, "s=1") << "and the merge runs";
    }
    {
        const HttpResult result = ScriptableHttpRequest(server.Base() + "/", {});
        EXPECT_EQ(server.Requests().back().Header("Cookie"), "");
        // The reply's cookies are reported even when the caller gave none.
        EXPECT_EQ(result.newCookies, "s=1");
    }
}

TEST(ScriptableHttpRequest, HeaderBlockRules)
{
    LoopbackHttpServer server(Answer(""));
    struct Case
    {
        const char* name;
        Text extra;
        bool defaults;
        std::vector<std::string> lines;
    };
    const std::string referer = "Referer: " + server.Base() + "/";
    // Names are brought to a common case, so "x-a" and "X-A" are the same header and the later
    // value wins. With defaults off, only the caller's own lines go out; with them on,
    // "User-Agent:X" is enough to hold back the default one, even without a space after the colon.
    const Case cases[] = {
        {"keep-alive skipped anywhere", "X-A: 1\r\nConnection: keep-alive\r\nX-B: 2", false, {"X-A: 1", "X-B: 2"}},
        {"one line", "x-one: 1", false, {"X-One: 1"}},
        {"test text ends at the colon",
         "User-Agent:X",
         true,
         {"User-Agent: X", "Accept: */*", referer, "Accept-Language: zh-cn"}},
        {"a later line replaces an earlier one", "X-A: 1\r\nx-a: 2", false, {"X-A: 2"}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        ScriptableHttpRequest(server.Base() + "/", {.extraHeaders = row.extra, .addDefaultHeaders = row.defaults});
        EXPECT_EQ(OwnLines(server.Requests().back()), row.lines);
    }
    // Without normalising, the defaults are appended to the text as it stands, so an empty start
    // yields a block that begins with CR LF. User-Agent is added last, after Accept-Language.
    EXPECT_EQ(BuildScriptableHeaders("", "http://h/", HttpMethod::Get, {.normalize = false}),
              "\r\nAccept: */*\r\nReferer: http://h/\r\nAccept-Language: zh-cn\r\nUser-Agent: Mozilla/4.0 (compatible; "
              "MSIE 9.0; Windows NT 6.1)")
        << "each default after a CR LF";
}

TEST(ScriptableHttpRequest, ProxiesAndCredentialTargets)
{
    LoopbackHttpServer server(Answer("served"));
    test::TinyProxy guarded("reader", "s3cret");
    EXPECT_EQ(AsString(*ScriptableHttpRequest(
                            server.Base() + "/a",
                            {.proxy = guarded.Address(), .proxyUserName = "reader", .proxyPassword = "s3cret"})
                            .body),
              "served");
    // The proxy uses up its own credentials, so the server must see neither header. A filled
    // Authorization would mean that the proxy's password had also been sent to the site.
    EXPECT_EQ(server.Requests().back().Header("Proxy-Authorization"), "");
    EXPECT_EQ(server.Requests().back().Header("Authorization"), "");

    // 407 is the proxy's own answer; this request never reaches the server.
    const int status = ScriptableHttpRequest(server.Base() + "/b", {.proxy = guarded.Address()}).statusCode;
    EXPECT_EQ(status, 407) << "a proxy without a user gets no credentials";

    // This proxy asks for no credentials, so the request gets through although the user and
    // password are meant for the server behind it.
    test::TinyProxy open("", "");
    EXPECT_EQ(
        AsString(*ScriptableHttpRequest(
                      server.Base() + "/c",
                      {.proxy = open.Address(), .proxyUserName = "u", .proxyPassword = "p", .credentialTarget = 0})
                      .body),
        "served");
    EXPECT_EQ(server.Requests().back().Header("Authorization"), "Basic dTpw") << "target 0: for the server";
    EXPECT_EQ(server.Requests().back().Header("Proxy-Authorization"), "");

    ScriptableHttpRequest(server.Base() + "/d", {.proxyUserName = "u", .proxyPassword = "p"});
    EXPECT_EQ(server.Requests().back().Header("Authorization"), "") << "a user without a proxy sets nothing";
}

TEST(ScriptableHttpRequest, FailuresReturnWhatThereIs)
{
    // UnusedPort has closed its socket again, so nothing listens there and the connection is
    // refused at once.
    const HttpResult refused =
        ScriptableHttpRequest("http://127.0.0.1:" + std::to_string(test::UnusedPort()) + "/", {});
    // The body is dereferenced without a check, so a failed call must still return one, only
    // empty. A status of 0 means that no reply arrived.
    EXPECT_TRUE(refused.body->empty());
    EXPECT_EQ(refused.statusCode, 0);
    EXPECT_EQ(refused.headers, "");
    EXPECT_TRUE(ScriptableHttpRequest("not an address").body->empty());

    // The handler sends nothing and keeps the connection open, so only the time-out can end the
    // call.
    LoopbackHttpServer stalled([](const RecordedRequest&) { return Reply{"", Reply::Then::StallForever}; });
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(ScriptableHttpRequest(stalled.Base() + "/", {.timeoutSeconds = 1}).body->empty());
    // The bound leaves a slow machine plenty of room above the one second asked for, yet stays
    // under the 15 and 30 seconds that the values 0 and -1 stand for.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

TEST(ScriptableHttpRequest, TimeOutValues)
{
    // -1 means 30 seconds, while zero and other negative values mean 15. Large values stop at the
    // top of the int range: 2147484 seconds would be 2147484000 ms, 353 more than INT32_MAX.
    const std::pair<int, int> cases[] = {{-1, 30000}, {0, 15000},           {-7, 15000},
                                         {3, 3000},   {2147484, INT32_MAX}, {INT32_MAX, INT32_MAX}};
    for (const auto& [seconds, milliseconds] : cases) {
        SCOPED_TRACE(seconds);
        EXPECT_EQ(ScriptableTimeoutMilliseconds(seconds), milliseconds);
    }
}

TEST(ScriptableHttpRequest, AKeptRequestObjectServesSeveralCalls)
{
    LoopbackHttpServer server(Answer("again"));
    HttpRequestObject object;
    // The caller owns the object and lends it by pointer, so it must outlive the calls. Anything
    // left in it by one call would show in the next answer or in the number of requests.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(AsString(*ScriptableHttpRequest(server.Base() + "/", {.requestObject = &object}).body), "again");
    EXPECT_EQ(server.Requests().size(), 3u);
}

} // namespace
} // namespace qw
