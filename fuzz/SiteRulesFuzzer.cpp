// A rules file and a page in: the rules parse, each picks addresses without trouble, and a
// chapter a rule reads from a page (of well-formed GBK) is a piece of that page as shown.
#include "FuzzInput.h"
#include "read/SiteRules.h"
#include "text/ShownText.h"
#include "text/Utf8OrGbk.h"
#include "watch/BookCheck.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace qw;
    using namespace qw::fuzz;
    const std::vector<Text> pieces = Pieces(data, size, 2);
    const Text& rulesText = pieces[0];
    const Text& page = pieces[1];
    std::vector<std::string> broken;
    const SiteRules rules = SiteRules::Parse(rulesText, &broken);
    for (const SiteRule& rule : rules.Rules()) {
        Require(!rule.pattern.empty());
        Require(rule.leastIntervalSeconds >= 0);
    }
    rules.ForAddress("http://www.example.test/info/1");
    int tried = 0;
    for (const SiteRule& rule : rules.Rules()) {
        if (++tried > 3)
            break;
        BookPageResult result;
        ReadChapter(page, &rule, result);
        Require(result.found || !result.reason.empty());
        // What is read is text: no control characters, whatever the page held.
        for (const Text* text : {&result.chapter, &result.time})
            for (const char c : *text)
                Require(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
        // On a page without markup or references, it is a piece of the page as shown, capped.
        // (The page's tags are decoded first, so what they give is no piece of the page.)
        if (result.found && result.layer.kind != LayerKind::Tags && IsValidGbk(page) && page.find_first_of("<&") == Text::npos) {
            const Text shown = ShownText(page, page.size());
            Require(shown.find(result.chapter) != Text::npos && shown.find(result.time) != Text::npos);
        }
    }
    return 0;
}
