/*
 * Runs XPath expressions over a small parsed page and compares what comes back with fixed answers.
 * One table covers the rule-only forms, such as negative indexes and allText(), next to plain
 * XPath and refused input. Two further checks look at the rewritten expression itself and at
 * selecting elements instead of strings. The last test puts a deadline around a costly expression
 * and expects a reason, not a value.
 */
#include "source/XPathRule.h"

#include "source/HtmlDocument.h"
#include "source/RuleBudget.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace qw {
namespace {

// The div holds two text nodes, one before the link and a blank one after it, so "//div/text()"
// gives "New:" and "", joined as "New:|".
const char* const kPage = "<div class=\"n\">\n  New: <a href=\"/c/9\">Ch 9 <i>Fog</i></a>\n</div>"
                          "<ul><li>A</li><li>B</li><li>C</li></ul>";

// The bar depends on what is already in the result, so an empty first string leaves no trace: {"",
// "A"} gives "A", while {"A", ""} gives "A|".
std::string Joined(const std::vector<std::string>& strings)
{
    std::string out;
    for (const std::string& text : strings)
        out += (out.empty() ? "" : "|") + text;
    return out;
}

TEST(XPathRule, TheSourcesAdditionsOverLibxml2)
{
    struct Case
    {
        const char* expression;
        const char* strings; ///< "|" between them; null: refused
    };
    const Case cases[] = {
        {"//li[-1]/text()", "C"},
        {"//li[ -2 ]/text()", "B"},
        {"//li/text()", "A|B|C"},
        {"//div/text()", "New:|"},
        {"//a/allText()", "Ch 9 Fog"},
        {"//a/html()", "Ch 9 <i>Fog</i>"},
        {"//i/outerHtml()", "<i>Fog</i>"},
        {"//a/@href", "/c/9"},
        {"count(//li)", "3"},
        {"//li[2] = 'B'", "true"},
        {"normalize-space(//a)", nullptr},
        {"//li[", nullptr},
    };
    const HtmlDocument page = HtmlDocument::Parse(kPage);
    for (const Case& row : cases) {
        SCOPED_TRACE(row.expression);
        const RuleResult<std::vector<std::string>> strings = EvaluateXPath(row.expression, {page.Root()});
        if (!row.strings) {
            EXPECT_FALSE(strings);
            EXPECT_NE(strings.Reason(), "");
            continue;
        }
        ASSERT_TRUE(strings) << strings.Reason();
        EXPECT_EQ(Joined(*strings), row.strings);
    }
    // A negative index counts from the end: with three items, last()+1-2 is 3+1-2 = 2, which picks
    // B.
    EXPECT_EQ(LibXmlXPath("//li[-2]/a[@x='[-1]']"), "//li[last()+1-2]/a[@x='[-1]']") << "quoted text stays";
    // The union matches the items B and C and three text nodes; the text nodes are dropped, which
    // leaves 2.
    const auto elements = SelectXPath("//li[position() > 1] | //li/text()", {page.Root()});
    ASSERT_TRUE(elements) << elements.Reason();
    EXPECT_EQ(elements->size(), 2u) << "elements only";
}

TEST(XPathRule, AnExpressionOutOfStepsSaysSo)
{
    // With 300 nested divs, five descendant steps have far too many combinations to finish in 2
    // ms. The page is parsed before the budget starts, so parsing uses up none of it.
    std::string deep;
    for (int i = 0; i < 300; ++i)
        deep += "<div>";
    const HtmlDocument page = HtmlDocument::Parse(deep);
    const ScopedRuleBudget budget(std::chrono::steady_clock::now() + std::chrono::milliseconds(2), nullptr);
    const auto strings = EvaluateXPath("count(//div//div//div//div//div)", {page.Root()});
    ASSERT_FALSE(strings);
    EXPECT_EQ(strings.Reason(), kRuleTooSlow);
}

} // namespace
} // namespace qw
