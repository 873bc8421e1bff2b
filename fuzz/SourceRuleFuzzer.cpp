// A book source's rule run on a page, both hostile: any bytes, cut at the first zero byte
// into a rule and a page, parse and pick in time linear in the page (scripts/fuzz gives
// each input one second), and no crash, whatever the rule's steps, indexes and selectors.
#include "FuzzInput.h"
#include "read/CssSelector.h"
#include "read/DefaultRule.h"
#include "read/HtmlDocument.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace qw;
    const std::vector<Text> pieces = fuzz::Pieces(data, size, 2);
    const std::string& rule = pieces[0];
    const HtmlDocument page = HtmlDocument::Parse(pieces[1]);
    std::string error;
    if (const auto strings = EvaluateHtmlRule(rule, {page.Root()}, &error)) {
        for (const std::string& text : *strings)
            fuzz::Require(!text.empty());
    } else {
        fuzz::Require(!error.empty());
    }
    (void)CssToXPath(rule);
    for (std::size_t count : {0u, 1u, 5u})
        if (const auto kept = IndexedItems(rule, count))
            for (const std::size_t at : *kept)
                fuzz::Require(at < count);
    return 0;
}
