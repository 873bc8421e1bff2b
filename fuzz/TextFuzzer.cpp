// The text helpers and the GBK conversions over any bytes: searches report positions where
// the sought text really is, cuts are pieces of the text, and a converted text converts to
// itself again.
#include "FuzzInput.h"
#include "text/CodePage.h"
#include "text/TextMarkers.h"
#include "text/TextSearch.h"

namespace qw::fuzz {
namespace {

bool IsPieceOf(TextView whole, TextView piece)
{
    return piece.empty() || whole.find(piece) != TextView::npos;
}

void Search(const Text& text, const Text& sought, int start, bool ignoreCase)
{
    const int found = FindText(text, sought, start, ignoreCase);
    Require(found == -1 || (found >= 1 && static_cast<std::size_t>(found) <= text.size() + 1));
    if (found > 0 && !ignoreCase)
        Require(TextView(text).substr(static_cast<std::size_t>(found - 1), sought.size()) == sought);
    const int last = FindTextFromEnd(text, sought, std::nullopt, ignoreCase);
    if (last > 0 && !ignoreCase)
        Require(TextView(text).substr(static_cast<std::size_t>(last - 1), sought.size()) == sought);
    if (found > 0 && last > 0 && start <= 1)
        Require(last >= found);
}

void Cut(const Text& text, const Text& left, const Text& right, int start, bool ignoreCase)
{
    Require(IsPieceOf(text, TextBefore(text, left, start, ignoreCase)));
    Require(IsPieceOf(text, TextAfter(text, left, start, ignoreCase)));
    Require(IsPieceOf(text, TextBetween(text, left, right, start, ignoreCase)));
    std::vector<Text> pieces;
    const int count = SplitNonEmpty(text, left, start % 8, pieces);
    Require(count == static_cast<int>(pieces.size()));
    for (const Text& piece : pieces)
        Require(!piece.empty() && IsPieceOf(text, piece));
    (void)ReplaceText(text, left, right, ignoreCase);
}

void Convert(const Text& text)
{
    const ByteBuffer wide = AnsiToWide(text);
    Require(wide.size() % 2 == 0 && (text.empty() ? wide.empty() : wide.size() >= 2));
    const Text once = WideToAnsi(wide);
    Require(WideToAnsi(AnsiToWide(once)) == once);
    const Text fromUtf8 = Utf8ToAnsi(text);
    // A character GBK lacks takes GB18030's four bytes: at most twice its UTF-8 form.
    if (IsValidUtf8(text))
        Require(fromUtf8.size() <= 2 * text.size());
    Require(EncodeFromUtf16(DecodeToUtf16(once)) == once);
}

} // namespace
} // namespace qw::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace qw::fuzz;
    if (size < 2)
        return 0;
    const int start = static_cast<signed char>(data[0]);
    const bool ignoreCase = (data[1] & 1) != 0;
    const auto pieces = Pieces(data + 2, size - 2, 3);
    Search(pieces[0], pieces[1], start, ignoreCase);
    Cut(pieces[0], pieces[1], pieces[2], start, ignoreCase);
    Convert(pieces[0]);
    return 0;
}
