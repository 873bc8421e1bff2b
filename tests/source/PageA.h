#pragma once
// The book page the rule tests read: one line with no blanks between tags, as a site may
// send it.

namespace qw::test {

inline constexpr const char* kPageA =
    "<div id=\"info\"><h1> Iron  Valley </h1><p class=\"meta top\">By <a href=\"/a/3\">Mo Lan</a></p>"
    "<ul class=\"list\"><li><a href=\"/c/1\">Ch 1</a></li><li><a href=\"/c/2\">Ch 2</a></li>"
    "<li><a href=\"/c/3\">Ch 3 Storm</a></li></ul></div>";

} // namespace qw::test
