// A rule's pattern and a page in: the search ends within its budget whatever the pattern
// (scripts/fuzz runs this target with a 3-second limit per input), and what it reads is
// a capped text without control characters, or a reason.
#include "FuzzInput.h"
#include "text/ShownText.h"
#include "watch/BookCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace qw;
    using namespace qw::fuzz;
    const std::vector<Text> pieces = Pieces(data, size, 2);
    const SiteRule rule{.host = "fuzz.test", .pattern = pieces[0]};
    const Text& page = pieces[1];
    BookPageResult result;
    ReadChapter(page, rule.pattern.empty() ? nullptr : &rule, result);
    Require(result.found != !result.reason.empty());
    if (result.found) {
        Require(!result.chapter.empty());
        for (const Text* text : {&result.chapter, &result.time}) {
            Require(text->size() <= 2 * kMaxShownChars);
            for (const char c : *text)
                Require(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
        }
    }
    return 0;
}
