/*
 * Checks that CssToXPath turns away selectors that are nested too deep or grow too large, instead
 * of following them. A table feeds it generated selectors and looks at both the result and the
 * error text. The same nesting then goes through SourcePage::Evaluate, to show that the refusal
 * reaches the error of a source's rule.
 */
#include "read/CssSelector.h"

#include "read/SourceRule.h"

#include <gtest/gtest.h>

#include <string>

namespace qw {
namespace {

std::string Repeated(const std::string& piece, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

TEST(CssSelector, ACraftedSelectorIsRefusedNotFollowed)
{
    struct Case
    {
        const char* name;
        std::string selector;
        const char* reason; ///< in the error; "" when the selector is read
    };
    // Thirty-one ":not(" around the innermost p make 32 levels, the deepest nesting that is still
    // read. The list of 200,000 selectors has no nesting at all, so it must be stopped by a
    // different limit, on the size of the XPath.
    const Case cases[] = {
        {"nested 32 deep", Repeated(":not(", 31) + "p" + Repeated(")", 31), ""},
        {"nested 100,000 deep", Repeated(":not(", 100000) + "p" + Repeated(")", 100000), "nested more than 32 deep"},
        {":has nested 100,000 deep", Repeated("a:has(", 100000) + "p" + Repeated(")", 100000),
         "nested more than 32 deep"},
        {"a list of 200,000 selectors", Repeated("a[title~=x],", 200000) + "a", "bytes as XPath"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        std::string error;
        const std::optional<std::string> xpath = CssToXPath(row.selector, &error);
        if (*row.reason == '\0') {
            EXPECT_TRUE(xpath) << error;
        } else {
            EXPECT_FALSE(xpath);
            EXPECT_NE(error.find(row.reason), std::string::npos) << error.substr(0, 400);
            EXPECT_LT(error.size(), 400u) << "the selector is not repeated whole";
        }
    }
    // Through a source's rule: the row says why.
    SourcePage page("<p>x</p>");
    std::string error;
    EXPECT_FALSE(page.Evaluate("@css:" + Repeated(":not(", 100000) + "p" + Repeated(")", 100000) + "@text", &error));
    EXPECT_NE(error.find("nested"), std::string::npos) << error.substr(0, 400);
}

} // namespace
} // namespace qw
