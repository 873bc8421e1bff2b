// Memory of one book check over big pages: the program's resident memory at rest, and the
// peak while the check reads a page served from loopback by a child process (so the page
// the server holds is not counted). Pages within the 8 MiB limit are read through; the
// 50 MB page is refused once the limit is passed.
#include "ChildServer.h"
#include "LoopbackHttpServer.h"
#include "MemoryBookTable.h"
#include "watch/BookCheck.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>

namespace {

using qw::test::LoopbackHttpServer;
using qw::test::RecordedRequest;
using qw::test::Reply;

// A page of `bytes` in the site's layout: filler lines of Chinese text, then the chapter.
std::string Page(std::size_t bytes, const char* charset)
{
    std::string page = std::string("<html><head><meta charset=\"") + charset + "\"></head><body>\r\n";
    // "第一章 少年" in GBK or in UTF-8.
    const std::string line = std::string(charset) == "utf-8"
                                 ? "<li>\xE7\xAC\xAC\xE4\xB8\x80\xE7\xAB\xA0 \xE5\xB0\x91\xE5\xB9\xB4</li>\r\n"
                                 : "<li>\xB5\xDA\xD2\xBB\xD5\xC2 \xC9\xD9\xC4\xEA</li>\r\n";
    while (page.size() < bytes)
        page += line;
    page += "<p><a href=\"/c/9\" target=\"_blank\">last</a><i>&#183;</i><em class=\"time\">2026-12-15</em></p>";
    return page;
}

// The pages, by path; made in the server's child process only.
LoopbackHttpServer::Handler BigPages()
{
    auto pages = std::make_shared<const std::map<std::string, std::string>>(std::map<std::string, std::string>{
        {"/1m-gbk", Page(1u << 20, "gbk")},
        {"/7m-gbk", Page(7u << 20, "gbk")},
        {"/7m-utf8", Page(7u << 20, "utf-8")},
        {"/50m-gbk", Page(50u << 20, "gbk")},
    });
    return [pages](const RecordedRequest& r) {
        const std::string path = r.requestLine.substr(4, r.requestLine.find(' ', 4) - 4);
        const auto page = pages->find(path);
        return Reply{LoopbackHttpServer::Response("200 OK", {}, page == pages->end() ? "" : page->second)};
    };
}

// A line of /proc/self/status in MiB.
double StatusMiB(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0)
            return std::strtod(line.c_str() + std::string(field).size(), nullptr) / 1024.0;
    }
    return -1;
}

void ResetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

} // namespace

int main()
{
    int port = 0;
    const pid_t server = qw::bench::ServeInChild(BigPages, port);
    const std::string base = "http://127.0.0.1:" + std::to_string(port);

    // One small check first, so the libraries' own start-up memory counts as rest.
    qw::test::MemoryBookTable warm;
    warm.AppendRow();
    qw::CheckBook(warm, 0, base + "/none");
    const double rest = StatusMiB("VmRSS:");
    std::printf("book check memory: at rest %.1f MiB resident\n", rest);

    for (const char* path : {"/1m-gbk", "/7m-gbk", "/7m-utf8", "/50m-gbk"}) {
        qw::test::MemoryBookTable table;
        table.AppendRow();
        ResetPeak();
        qw::CheckBook(table, 0, base + path);
        const double peak = StatusMiB("VmHWM:");
        std::printf("  %-9s peak %6.1f MiB (%5.1f MiB above rest), chapter %s\n", path, peak, peak - rest,
                    table.CellText(0, qw::BookTable::ChapterColumn).empty() ? "not read" : "read");
    }
    qw::bench::StopChild(server);
    return 0;
}
