// A book source's rule run on a page, both hostile: any bytes, cut at zero bytes into a
// rule, a page and an init rule, parse and pick in time linear in the page (scripts/fuzz
// gives each input one second), and no crash, whatever the rule's mode, steps, indexes,
// selectors, paths, templates and patterns.
#include "FuzzInput.h"
#include "source/CssSelector.h"
#include "source/DefaultRule.h"
#include "source/HtmlDocument.h"
#include "source/SourcePage.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace qw;
    const std::vector<Text> pieces = fuzz::Pieces(data, size, 3);
    const std::string& rule = pieces[0];
    const HtmlDocument page = HtmlDocument::Parse(pieces[1]);
    if (const ModedRule moded = ModeOf(rule, false); moded.mode == RuleMode::Default || moded.mode == RuleMode::Css) {
        if (const auto strings = EvaluateHtmlRule(moded, {page.Root()})) {
            for (const std::string& text : *strings)
                fuzz::Require(!text.empty());
        } else {
            fuzz::Require(!strings.Reason().empty());
        }
    }
    (void)CssToXPath(rule);

    // The whole pipeline, as the reading layer runs it: a failure always says why.
    SourcePage sourcePage(pieces[1]);
    if (const RuleResult<Done> init = sourcePage.Init(pieces[2])) {
        if (const RuleResult<std::string> value = sourcePage.Evaluate(rule); !value)
            fuzz::Require(!value.Reason().empty());
    } else {
        fuzz::Require(!init.Reason().empty());
    }
    // Decoding references never lengthens a text: each one is longer than what it stands for.
    fuzz::Require(DecodeHtmlReferences(pieces[1]).size() <= pieces[1].size());
    for (std::size_t count : {0u, 1u, 5u})
        if (const auto kept = IndexedItems(rule, count))
            for (const std::size_t at : *kept)
                fuzz::Require(at < count);
    return 0;
}
