// The header and cookie text functions over any response headers and cookie lists.
#include "FuzzInput.h"
#include "http/CookieText.h"
#include "http/HeaderText.h"

// Zero bytes cut the input into a header block, a header name and an old cookie list. Most calls
// only have to return; the one checked property concerns the merged cookies.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace qw;
    using namespace qw::fuzz;
    const auto pieces = Pieces(data, size, 3);
    const Text& block = pieces[0];
    const Text& name = pieces[1];

    const Text normalized = NormalizeHeaderNames(block);
    (void)FindHeaderValue(normalized, name);
    for (const Text& line : SplitItems(block, "\r\n")) {
        (void)HeaderLineName(line);
        (void)HeaderLineValue(line);
        (void)CapitalizeFirst(TrimSpaces(line));
    }
    Text newCookies;
    CollectResponseCookies(block, newCookies);
    Text oldCookies = pieces[2];
    const Text merged = MergeCookieTexts(oldCookies, newCookies);
    // Dropping duplicates must settle in one pass: a second pass over its own result may change
    // nothing, or Require aborts.
    Require(JoinDistinctItems(merged, "; ") == JoinDistinctItems(JoinDistinctItems(merged, "; "), "; "));
    return 0;
}
