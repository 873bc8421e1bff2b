#include "script/JsonDocument.h"

#include "GbkLiteral.h"

#include <gtest/gtest.h>

namespace qw {
namespace {

using test::Gbk;

const char* const kReply =
    R"({"data":{"rsp_body":{"RspMsg_body":{"note_list":[{"html_content":"<p>软件名:Quillnote</p>","n":1}]}}},"ret":0})";

TEST(JsonDocument, TheUpdateNoticeCallSequence)
{
    JsonDocument document;
    ASSERT_TRUE(document.Parse(Utf8ToAnsi(kReply)));
    EXPECT_EQ(document.GetText("data['rsp_body']['RspMsg_body']['note_list'][0]['html_content']"),
              Gbk("<p>软件名:Quillnote</p>"));
}

TEST(JsonDocument, ResolvePath)
{
    JsonDocument document;
    ASSERT_TRUE(document.Parse(R"({"rsp_body":{"a":1},"list":[5]})"));
    struct Case
    {
        const char* path;
        const char* resolved;
        bool notNull;
    };
    const Case cases[] = {
        {"", "da", true},
        {"[\"list\"]", "da[\"list\"]", true},
        {"rsp_body", "da.rsp_body", true},
        {"da.rsp_body.a", "da.rsp_body.a", true},
        {"data.x", "da.data.x", false},
        {"missing", "da.missing", false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.path);
        Text path = row.path;
        EXPECT_EQ(document.ResolvePath(path), row.notNull);
        EXPECT_EQ(path, row.resolved);
    }
}

TEST(JsonDocument, ValueTypes)
{
    JsonDocument document;
    ASSERT_TRUE(document.Parse(R"({"s":"x","n":1.5,"b":true,"o":{},"a":[],"z":null})"));
    const std::pair<const char*, int> cases[] = {
        {"s", JsonDocument::TypeString},     {"n", JsonDocument::TypeNumber},
        {"b", JsonDocument::TypeBoolean},    {"o", JsonDocument::TypeObject},
        {"a", JsonDocument::TypeArray},      {"z", JsonDocument::TypeNull},
        {"missing", JsonDocument::TypeNull}, {"missing.deeper", JsonDocument::TypeOther},
        {"", JsonDocument::TypeObject},
    };
    for (const auto& [path, type] : cases) {
        SCOPED_TRACE(path);
        EXPECT_EQ(document.ValueType(path), type);
    }
}

TEST(JsonDocument, TextModeRoundTrips)
{
    const Text values[] = {
        "a\\b", "it's \"quoted\"", "line\r\nbreak", Gbk("中文 乗\\ 第一章"), "", "\\\\server\\share", "tab\there",
    };
    for (const Text& value : values) {
        SCOPED_TRACE(testing::PrintToString(value));
        JsonDocument document;
        ASSERT_TRUE(document.SetValue("note", value));
        EXPECT_EQ(document.GetText("note"), value);
        const Text json = document.GetJson("note");
        JsonDocument reread;
        ASSERT_TRUE(reread.Parse("{\"note\":" + json + "}")) << json;
        EXPECT_EQ(reread.GetText("note"), value) << "JSON output reads back as the same text";
        EXPECT_EQ(document.SubDocument().GetText("note"), value) << "a sub-document reproduces it";
        std::vector<Text> leaves;
        if (value.empty()) {
            EXPECT_EQ(document.LeafValues(leaves), 0) << "an empty joined text has no items";
            continue;
        }
        ASSERT_EQ(document.LeafValues(leaves), 1);
        EXPECT_EQ(leaves[0], value) << "leaf values give the backslash back";
    }
    JsonDocument document;
    ASSERT_TRUE(document.SetValue("v", "a\\b"));
    EXPECT_EQ(document.Count("v"), 0);
    EXPECT_EQ(document.GetNumber("v.length"), 3) << "stored as a, U+2400, b";
}

TEST(JsonDocument, JsonModeMergesIntoObjects)
{
    JsonDocument document;
    ASSERT_TRUE(
        document.Parse(R"({"o":{"s":"old","b":false,"n":1,"nested":{"x":1,"list":[1]},"keep":"k"},"a":[1,2]})"));
    EXPECT_TRUE(document.SetValue("o", R"({"s":"new","b":true,"n":2,"nested":{"y":2,"list":[3]},"added":"z"})", true));
    EXPECT_EQ(document.GetJson("o"),
              R"({"s":"new","b":true,"n":2,"nested":{"x":1,"list":[1,3],"y":2},"keep":"k","added":"z"})");
    EXPECT_TRUE(document.SetValue("a", R"({"replaced":true})", true)) << "not an object: replaced";
    EXPECT_EQ(document.GetJson("a"), R"({"replaced":true})");
    EXPECT_TRUE(document.SetValue("o", "", true)) << "an empty value merges {}";
    EXPECT_FALSE(document.SetValue("fresh", "", true)) << "but replaces nothing";
    EXPECT_FALSE(document.SetValue("o", "{bad json", true));
    EXPECT_FALSE(document.SetJson("a", "alert(1)")) << "script is never run as JSON";
    EXPECT_TRUE(document.SetJson("a", "[1, 2, 3]"));
    EXPECT_EQ(document.Count("a"), 3);
}

TEST(JsonDocument, ArraysAndItems)
{
    JsonDocument document;
    ASSERT_TRUE(document.Parse(R"({"list":[{"t":"x"},2,"three"],"obj":{}})"));
    EXPECT_EQ(document.Count("list"), 3);
    EXPECT_EQ(document.Count("obj"), 0);
    EXPECT_EQ(document.ItemText(2, "list"), "three");
    EXPECT_EQ(document.ItemText(1, "list"), "2") << "non-strings in their text form";
    EXPECT_EQ(document.ItemText(9, "list"), "");
    EXPECT_EQ(document.ItemText(0, "list", true), R"({"t":"x"})");
    EXPECT_EQ(document.ItemDocument(0, "list").GetText("t"), "x");
    EXPECT_TRUE(document.Append("it's", "list"));
    EXPECT_TRUE(document.Append("first", "list", {.atFront = true}));
    EXPECT_EQ(document.ItemText(0, "list"), "first");
    EXPECT_EQ(document.ItemText(4, "list"), "it's");
    EXPECT_TRUE(document.Append("5", "fresh", {.asJson = true})) << "not an array yet: one is made";
    EXPECT_EQ(document.GetJson("fresh"), "[5]");
    EXPECT_TRUE(document.SetItem(0, "fresh", "six"));
    EXPECT_EQ(document.GetJson("fresh"), R"(["six"])");
    EXPECT_TRUE(document.RemoveItem(0, "list"));
    EXPECT_EQ(document.Count("list"), 4);
    EXPECT_TRUE(document.Delete("obj"));
    EXPECT_FALSE(document.Exists("obj"));
}

TEST(JsonDocument, NamesLeavesAndNumbers)
{
    JsonDocument document;
    ASSERT_TRUE(document.Parse(R"({"a":"1","b":{"c":true,"d":[4,"5"]},"e":6})"));
    std::vector<Text> names;
    EXPECT_EQ(document.MemberNames(names), 3);
    EXPECT_EQ(names, (std::vector<Text>{"a", "b", "e"})) << "the helper methods are never listed";
    EXPECT_EQ(document.MemberNames(names, "b.d"), 0);
    std::vector<Text> leaves;
    EXPECT_EQ(document.LeafValues(leaves), 2);
    EXPECT_EQ(leaves, (std::vector<Text>{"1", "6"}));
    EXPECT_EQ(document.LeafValues(leaves, "", true), 5);
    EXPECT_EQ(leaves, (std::vector<Text>{"1", "true", "4", "5", "6"}));

    EXPECT_TRUE(document.SetNumber("n", 0.1));
    EXPECT_EQ(document.GetJson("n"), "0.1");
    EXPECT_DOUBLE_EQ(document.GetNumber("n"), 0.1);
    EXPECT_TRUE(document.SetNumber("big", 1e300));
    EXPECT_DOUBLE_EQ(document.GetNumber("big"), 1e300);
    EXPECT_EQ(document.GetNumber("missing"), 0);
    EXPECT_EQ(document.GetNumber("a"), 1) << "the text \"1\" read as a number";
    EXPECT_EQ(document.GetNumber("b"), 0) << "an object has no number";
}

TEST(JsonDocument, ParseRules)
{
    JsonDocument document;
    ScriptError error;
    EXPECT_FALSE(document.Parse("", false, &error));
    EXPECT_EQ(document.ValueType(), JsonDocument::TypeNull);
    EXPECT_NE(error.Number, 0);
    EXPECT_FALSE(document.Parse("{\"a\":1} trailing", false, &error));
    EXPECT_EQ(error.Column, 9) << "where the text stopped being JSON";

    ASSERT_TRUE(document.Parse(R"({"first":1})"));
    document.GetControl();
    ASSERT_TRUE(document.Parse(R"({"second":2})", false, &error));
    EXPECT_EQ(error.Number, 0);
    EXPECT_FALSE(document.Exists("first")) << "a second parse starts from nothing";

    EXPECT_TRUE(document.Parse("({k: 1 + 1})", true)) << "script mode takes any expression";
    EXPECT_EQ(document.GetNumber("k"), 2);

    const JsonDocument copy = document;
    document.SetNumber("k", 3);
    EXPECT_EQ(JsonDocument(copy).GetNumber("k"), 3) << "copies share the document";
    EXPECT_TRUE(document.Clear());
    EXPECT_EQ(document.ToJson(), "{}");
}

TEST(JsonDocument, BadInput)
{
    JsonDocument document;
    ASSERT_TRUE(document.Parse(R"({"a":1})"));
    EXPECT_EQ(document.GetText("not an expression ((("), "");
    EXPECT_EQ(document.ValueType("not an expression((("), JsonDocument::TypeOther);
    EXPECT_FALSE(document.Delete("((("));
    EXPECT_EQ(document.GetText("missing"), "") << "toString of nothing";

    EXPECT_FALSE(document.Parse(Text(100000, '[') + Text(100000, ']'))) << "too deep: refused, no crash";

    Text big = "[";
    for (int i = 0; i < 400000; ++i)
        big.append(i ? "," : "")
            .append("{\"k\":\"")
            .append(std::to_string(i))
            .append("\",\"pad\":\"")
            .append(32, 'x')
            .append("\"}");
    big += "]";
    ASSERT_GT(big.size(), 20u << 20);
    EXPECT_TRUE(document.Parse(big));
    EXPECT_EQ(document.Count(), 400000);

    EXPECT_TRUE(document.Parse("{\"bad\":\"\x81\xFF\"}")) << "invalid GBK becomes replacement characters";
    const Text bad = document.GetText("bad");
    ASSERT_FALSE(bad.empty());
    EXPECT_EQ(bad[0], '?') << "the broken pair reads as the default character";
}

} // namespace
} // namespace qw
