// 200 sequential GETs of a 126 KB page from a loopback server: NativeHttpRequest beside a
// bare libcurl easy transfer with the same options (HTTP/1.1, a new handle per request,
// the same header lines). And the header and cookie text functions over 10,000-line inputs.
#include "LoopbackHttpServer.h"
#include "http/CookieText.h"
#include "http/HeaderText.h"
#include "http/NativeHttpRequest.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <string>

namespace {

using qw::test::LoopbackHttpServer;
using qw::test::RecordedRequest;
using qw::test::Reply;

const std::string& Page()
{
    // Built once, on the first call, which comes from the server's handler while it answers the
    // first request; later replies reuse the same string.
    static const std::string page = [] {
        std::string body = "<html><head><meta charset=\"gbk\"></head><body>\r\n";
        // The size is tested before each 50-byte line is added, so the page passes the limit by
        // less than one line: 47 bytes of head and 2,580 lines make 129,047 bytes, against
        // 129,024.
        while (body.size() < 126 * 1024)
            body += "<li><a href=\"/book/123/456.html\">\xB5\xDA\xD2\xBB\xD5\xC2</a></li>\r\n";
        return body;
    }();
    return page;
}

LoopbackHttpServer& Server()
{
    // Both request benchmarks share this server. Each calls Server() before its timed loop, so
    // starting it is not measured.
    static LoopbackHttpServer server(
        [](const RecordedRequest&) { return Reply{LoopbackHttpServer::Response("200 OK", {}, Page())}; });
    return server;
}

void BM_NativeHttpRequest200(benchmark::State& state)
{
    const std::string url = Server().Base() + "/info/1";
    for (auto _ : state) {
        // One iteration is 200 requests, so the reported time must be divided by 200 to get the
        // cost of one.
        for (int i = 0; i < 200; ++i)
            benchmark::DoNotOptimize(qw::NativeHttpRequest(url, {.extraHeaders = "User-Agent: bench"}));
    }
}
BENCHMARK(BM_NativeHttpRequest200)->Unit(benchmark::kMillisecond);

// Serves for both body and header lines, with `user` being the string to fill. libcurl aborts the
// transfer if the callback returns anything other than the number of bytes it was handed.
size_t Collect(char* data, size_t size, size_t count, void* user)
{
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

void BM_BareCurlEasy200(benchmark::State& state)
{
    const std::string url = Server().Base() + "/info/1";
    for (auto _ : state) {
        for (int i = 0; i < 200; ++i) {
            // An easy handle keeps its own connection cache, so a new one each time means each GET
            // opens a new connection.
            CURL* easy = curl_easy_init();
            curl_slist* headers = nullptr;
            // A name with nothing after the colon, such as "Expect:", tells libcurl to leave that
            // header out.
            for (const char* line :
                 {"User-Agent: bench", "Accept: text/html, application/xhtml+xml, */*", "Accept-Encoding: gbk, GB2312",
                  "Accept-Language: zh-cn", "Cache-Control: no-cache", "Expect:", "Content-Type:"})
                headers = curl_slist_append(headers, line);
            std::string body, head;
            curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
            // An empty string turns proxies off, even one named in the environment.
            curl_easy_setopt(easy, CURLOPT_PROXY, "");
            curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, long{CURL_HTTP_VERSION_1_1});
            curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
            curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Collect);
            curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
            curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Collect);
            curl_easy_setopt(easy, CURLOPT_HEADERDATA, &head);
            curl_easy_perform(easy);
            benchmark::DoNotOptimize(body);
            // libcurl does not copy the list, so it can be freed only after the transfer.
            curl_slist_free_all(headers);
            curl_easy_cleanup(easy);
        }
    }
}
BENCHMARK(BM_BareCurlEasy200)->Unit(benchmark::kMillisecond);

// For example, "Set-Cookie: c" and "; path=/\r\n" give "Set-Cookie: c0=v0; path=/" up to
// c9999=v9999, one per line.
std::string Lines(const char* prefix, const char* separator)
{
    std::string text;
    for (int i = 0; i < 10000; ++i)
        text.append(prefix).append(std::to_string(i)).append("=v").append(std::to_string(i)).append(separator);
    return text;
}

void BM_NormalizeHeaderNames10k(benchmark::State& state)
{
    const std::string block = Lines("x-custom-header-", "\r\n");
    for (auto _ : state)
        benchmark::DoNotOptimize(qw::NormalizeHeaderNames(block));
}
BENCHMARK(BM_NormalizeHeaderNames10k)->Unit(benchmark::kMillisecond);

void BM_CollectResponseCookies10k(benchmark::State& state)
{
    const std::string headers = Lines("Set-Cookie: c", "; path=/\r\n");
    std::string collected;
    for (auto _ : state) {
        qw::CollectResponseCookies(headers, collected);
        benchmark::DoNotOptimize(collected);
    }
}
BENCHMARK(BM_CollectResponseCookies10k)->Unit(benchmark::kMillisecond);

void BM_MergeCookieTexts10k(benchmark::State& state)
{
    // The names run old0 to old9999 and new0 to new9999, so the two texts have no cookie name in
    // common.
    const std::string sent = Lines("old", "; ");
    const std::string received = Lines("new", "; ");
    for (auto _ : state) {
        // Fresh copies let each merge start from the same texts; the copying is timed too.
        std::string a = sent, b = received;
        benchmark::DoNotOptimize(qw::MergeCookieTexts(a, b));
    }
}
BENCHMARK(BM_MergeCookieTexts10k)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
