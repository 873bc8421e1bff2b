#include "source/RuleForm.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qw {
namespace {

TEST(RuleForm, TheModeIsReadOnceWithItsPrefixTakenOff)
{
    struct Case
    {
        const char* rule;
        bool jsonPage;
        RuleMode mode;
        const char* body;
    };
    const Case cases[] = {
        {"class.list@tag.a@text", false, RuleMode::Default, "class.list@tag.a@text"},
        {"@@tag.a@text", false, RuleMode::Default, "tag.a@text"},
        {"@CSS:  ul > li@text ", false, RuleMode::Css, "ul > li@text"},
        {"@XPath://a/text()", false, RuleMode::XPath, "//a/text()"},
        {"//a/text()", false, RuleMode::XPath, "//a/text()"},
        {"@Json:$.data", false, RuleMode::Json, "$.data"},
        {"$.data.name", false, RuleMode::Json, "$.data.name"},
        {"$[0]", false, RuleMode::Json, "$[0]"},
        {"data.name", true, RuleMode::Json, "data.name"}, // a bare key on a JSON page
        {"@css:a@text", true, RuleMode::Css, "a@text"},   // a prefix over the page
        {"@cs:a", false, RuleMode::Default, "@cs:a"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.rule);
        const ModedRule moded = ModeOf(row.rule, row.jsonPage);
        EXPECT_EQ(moded.mode, row.mode);
        EXPECT_EQ(moded.body, row.body);
    }
}

TEST(RuleForm, PiecesSplitAtTheFirstCombinatorOutsideBrackets)
{
    struct Case
    {
        const char* rule;
        Combinator combinator;
        std::vector<std::string> pieces; ///< empty: refused
    };
    const Case cases[] = {
        {"a@text", Combinator::None, {"a@text"}},
        {"a&&b&&c", Combinator::All, {"a", "b", "c"}},
        {"a || b", Combinator::First, {"a ", " b"}},
        {"a%%b", Combinator::Rounds, {"a", "b"}},
        {"a[x='&&']&&b(||)", Combinator::All, {"a[x='&&']", "b(||)"}},
        {"a&&b||c", Combinator::None, {}},
        {"a&b|c%d", Combinator::None, {"a&b|c%d"}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.rule);
        const RuleResult<CombinedRule> combined = CombinedPieces(row.rule);
        if (row.pieces.empty()) {
            EXPECT_FALSE(combined);
            EXPECT_EQ(combined.Reason(), "mixed combinators (&& and ||)");
            continue;
        }
        ASSERT_TRUE(combined) << combined.Reason();
        EXPECT_EQ(combined->combinator, row.combinator);
        EXPECT_EQ(combined->pieces, row.pieces);
    }
}

TEST(RuleForm, RoundsGoAsFarAsTheFirstPieceThatPickedAnything)
{
    using Picks = std::vector<std::vector<int>>;
    EXPECT_EQ(Combined(Combinator::Rounds, Picks{{}, {1, 2}, {10, 20, 30}, {100}}),
              (std::vector<int>{1, 10, 100, 2, 20}));
    EXPECT_EQ(Combined(Combinator::Rounds, Picks{{}, {}}), std::vector<int>{});
    EXPECT_EQ(Combined(Combinator::All, Picks{{1}, {}, {2, 3}}), (std::vector<int>{1, 2, 3}));
}

} // namespace
} // namespace qw
