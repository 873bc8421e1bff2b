// The public JSON conformance suite of the shared test data (y_: must parse, n_: must be
// refused, i_: either, never a crash), run through JsonDocument::Parse.
#include "script/JsonDocument.h"
#include "script/JsonText.h"

#include "text/CodePage.h"

#include "FileBytes.h"
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace qw {
namespace {

namespace fs = std::filesystem;

// The suite sits in the shared test data beside the repository; QUILLWATCH_JSON_SUITE may
// point elsewhere.
fs::path SuiteFolder()
{
    if (const char* configured = std::getenv("QUILLWATCH_JSON_SUITE"))
        return configured;
    const fs::path beside = fs::path(QUILLWATCH_SOURCE_DIR) / "../shared/testdata/json-conformance";
    return fs::is_directory(beside) ? beside : fs::path();
}

// The files are UTF-8; the program's text is GBK. A file with a zero byte goes in as it is,
// since converting would cut it there.
Text ProgramTextOf(const std::string& bytes)
{
    return bytes.find('\0') == std::string::npos ? Utf8ToAnsi(bytes) : bytes;
}

// "null" is well-formed, but a document that is null counts as not parsed.
bool IsLonelyNull(const std::string& bytes)
{
    const std::size_t first = bytes.find_first_not_of(" \t\r\n");
    const std::size_t last = bytes.find_last_not_of(" \t\r\n");
    return first != std::string::npos && bytes.substr(first, last - first + 1) == "null";
}

TEST(JsonConformance, WholeSuite)
{
    const fs::path folder = SuiteFolder();
    // CI always has the suite beside the checkout: there, missing data is a failure.
    if (folder.empty() && std::getenv("CI"))
        FAIL() << "the JSON conformance suite is not at ../shared/testdata/json-conformance beside the checkout";
    if (folder.empty())
        GTEST_SKIP() << "the JSON conformance suite (the test_parsing files of the public JSONTestSuite) is not at "
                        "../shared/testdata/json-conformance beside the checkout; point QUILLWATCH_JSON_SUITE at a "
                        "copy of it to run this test";
    int checked = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (entry.path().extension() != ".json")
            continue;
        const std::string bytes = test::ReadAll(entry.path().string());
        SCOPED_TRACE(name);
        JsonDocument document;
        const bool parsed = document.Parse(ProgramTextOf(bytes));
        if (name.starts_with("y_")) {
            EXPECT_TRUE(parsed || IsLonelyNull(bytes)) << "a well-formed text must parse";
        } else if (name.starts_with("n_")) {
            EXPECT_FALSE(parsed) << "a malformed text must be refused";
        }
        ++checked;
    }
    EXPECT_GT(checked, 0) << "the folder held no suite";
}

// Found by fuzzing: a backslash at the very end put the reported error one unit past the
// text. The place where a text stops being JSON always lies within it.
TEST(JsonCheck, ErrorLiesWithinTheText)
{
    const struct
    {
        const char* name;
        std::u16string text;
        std::size_t offset;
    } cases[] = {
        {"backslash at the end", u"\"ab\\", 4},
        {"backslash at the end inside an array", u"[\"\\", 3},
        {"short unicode escape", u"\"\\u12", 5},
        {"unclosed string", u"\"abc", 4},
        {"empty", u"", 0},
    };
    for (const auto& c : cases) {
        const JsonCheck check = CheckJsonText(c.text);
        EXPECT_FALSE(check.wellFormed) << c.name;
        EXPECT_EQ(check.errorOffset, c.offset) << c.name;
    }
}

} // namespace
} // namespace qw
