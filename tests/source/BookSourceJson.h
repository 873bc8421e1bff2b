#pragma once
// Book sources and a bare page for the tests that read a book through a source.

#include "source/BookSources.h"

#include <gtest/gtest.h>

#include <string>

namespace qw::test {

// A site without novel tags and without the built-in pattern's markup.
inline const std::string kBarePage =
    "<html><head><meta charset=\"utf-8\"><title>铁谷_小说</title></head><body>"
    "<div id=\"info\"><h1>铁谷</h1><ul class=\"list\"><li><a href=\"/c/1\">第1章</a></li>"
    "<li><a href=\"/c/2\">第2章 风暴&amp;雨</a></li></ul>"
    "<p class=\"time\">更新：2026-12-17 08:00</p></div></body></html>";

inline std::string SourceJson(const std::string& url, const std::string& name, const std::string& lastChapter,
                              const std::string& extra = "")
{
    return "{\"bookSourceUrl\":\"" + url + "\",\"bookSourceName\":\"" + name + "\"" + extra +
           ",\"ruleBookInfo\":{\"lastChapter\":\"" + lastChapter + "\",\"updateTime\":\"class.time@text##更新：\"}}";
}

inline BookSources Sources(const std::string& json)
{
    std::string error;
    BookSources sources = BookSources::Parse(json, &error);
    EXPECT_EQ(error, "");
    return sources;
}

} // namespace qw::test
