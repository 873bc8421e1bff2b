#pragma once
// Character references in a page's text ("&amp;", "&#233;", "&#x4E2D;"), read one way
// wherever the program meets them: the page's tags, its title, and the book sources' rules.
// The ";" is required and looked for only as far as the longest reference reaches, so a
// text of "&" after "&" is read once, not once for each.

#include <string>
#include <string_view>

namespace qw {

/// How the text is written and what is left as it is.
struct ReferenceStyle
{
    /// Writes one decoded character in the text's encoding.
    std::string (*write)(char32_t code) = nullptr;
    /// "&apos;" (XHTML's, not HTML 4's) stays as written, as the book sources' reader leaves it.
    bool keepApos = false;
};

/// The character a reference's name (between "&" and ";") stands for: HTML 4's named
/// references (letter case kept), "apos", "#ddd" and "#xhh" (a scalar value, not 0, no
/// surrogate); 0 for none.
char32_t ReferencedCharacter(std::string_view name);

/// `text` with each reference decoded once; anything that is no reference stays as written.
/// `text` is UTF-8 or GBK: both keep "&" and ";" out of their multi-byte characters.
std::string DecodeCharacterReferences(std::string_view text, const ReferenceStyle& style);

} // namespace qw
