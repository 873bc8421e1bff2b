#pragma once
// A table of contents for the tests: a book page whose newest block repeats the list's tail,
// a source that reads it, and a site of pages by address that records every fetch.

#include "source/BookSources.h"
#include "source/TocReader.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qw::test {

// A book page whose newest block repeats the list's tail: the trap of keeping first copies.
inline const char* const kPageT =
    "<div class=\"new\"><h3>最新章节</h3><ul><li><a href=\"5.html\">第5章 归来</a></li><li><a href=\"4.html\">第4章 "
    "雪夜</a></li><li><a href=\"3.html\">第3章 渡口</a></li></ul></div><ul class=\"all\"><li class=\"vol\">第一卷</li>"
    "<li><a href=\"1.html\">第1章 起程</a></li><li><a href=\"2.html\">第2章 山路</a></li><li><a href=\"3.html\">第3章 "
    "渡口</a></li><li><a href=\"4.html\">第4章 雪夜</a></li><li><a href=\"5.html\">第5章 归来</a></li></ul>";

inline const std::string kBook = "https://read.example.org/b/9/";

inline BookSource Toc(std::string list, std::string name = "text", std::string next = "")
{
    BookSource source;
    source.name = "t";
    source.chapterList = std::move(list);
    source.chapterName = std::move(name);
    source.nextTocUrl = std::move(next);
    return source;
}

/// The site's pages by address; every fetch is recorded.
struct Site
{
    std::map<std::string, std::string> pages;
    std::vector<std::string> fetched;

    BookPageSite For(const std::string& book)
    {
        return {book, "", [this](const std::string& address, std::string* why) -> std::optional<FetchedPage> {
                    fetched.push_back(address);
                    const auto page = pages.find(address);
                    if (page == pages.end()) {
                        *why = "HTTP 404";
                        return std::nullopt;
                    }
                    return FetchedPage{page->second, address};
                }};
    }
};

} // namespace qw::test
