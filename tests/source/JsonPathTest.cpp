#include "source/JsonPath.h"

#include "source/RuleBudget.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qw {
namespace {

QJsonValue Json(const char* text)
{
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(text));
    return document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
}

TEST(JsonPath, PathsAndWhatTheyGiveAsText)
{
    const QJsonValue root =
        Json(R"({"book":{"name":"Iron Valley","no":40,"done":false,"none":null},"vols":[{"t":"V1"},{"t":"V2"}]})");
    struct Case
    {
        const char* path;
        std::vector<std::string> strings;
        const char* refused; ///< the start of the reason; null when it reads
    };
    const Case cases[] = {
        {"$.book.name", {"Iron Valley"}, nullptr},
        {"book.no", {"40"}, nullptr},
        {"$.book.done", {"false"}, nullptr},
        {"$.book.none", {}, nullptr},
        {"$.book.missing", {}, nullptr},
        {"$.vols[*].t", {"V1", "V2"}, nullptr},
        {"$.vols[-1].t", {"V2"}, nullptr},
        {"$.vols[1,0].t", {"V2", "V1"}, nullptr},
        {"$['book']['name']", {"Iron Valley"}, nullptr},
        {"$..t", {"V1", "V2"}, nullptr},
        {"$.vols[?(@.t == 'V1')].t", {"V1"}, nullptr},
        {"$.book", {}, "JSONPath $.book gives an object"},
        {"$.vols[", {}, "JSONPath"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.path);
        const RuleResult<std::vector<std::string>> strings = EvaluateJsonPath(row.path, root);
        if (row.refused) {
            ASSERT_FALSE(strings);
            EXPECT_TRUE(strings.Reason().starts_with(row.refused)) << strings.Reason();
            continue;
        }
        ASSERT_TRUE(strings) << strings.Reason();
        EXPECT_EQ(*strings, row.strings);
    }
}

TEST(JsonPath, PicksNamedOverAndOverCountAgainstTheBudget)
{
    std::string path = "$.a[0";
    for (int i = 0; i < 200'000; ++i)
        path += ",0";
    path += "]";
    const auto values = SelectJsonPath(path, Json(R"({"a":["x"]})"));
    ASSERT_FALSE(values);
    EXPECT_EQ(values.Reason(), kRuleTooLarge);
}

} // namespace
} // namespace qw
