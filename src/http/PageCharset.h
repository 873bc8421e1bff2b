#pragma once
// Which charset a fetched page is in, read as browsers read it: the label a page declares
// is looked up in the WHATWG Encoding Standard's label table, in any letter case, so that
// "GB2312", "gb_2312-80" and "x-gbk" all name the GBK table the program's text already is.
// Bytes that contradict their label (GBK under "utf-8", UTF-8 under a GBK label or under
// none) are read as what they are.

#include "text/Text.h"

#include <string>
#include <string_view>

namespace qw {

/// The Encoding Standard's name of the encoding a label names ("GBK", "UTF-8", "Big5",
/// "windows-1252" ...), ignoring ASCII letter case and blanks at either end; "" for a
/// label the standard does not know.
std::string EncodingForLabel(std::string_view label);

/// The charset label the first `<meta ... charset=...>` of a page's head declares, read as
/// the HTML prescan reads an attribute value: in quotes up to the closing quote, else up to a
/// blank, ";", a quote or ">". "" when there is none.
std::string MetaCharsetLabel(std::string_view head);

/// The encoding a page's body is in, given the label its head declares: an Encoding
/// Standard name, or "" when the page is to stay as it is: an unknown label, or no label
/// over bytes that do not read as UTF-8.
std::string PageCharset(std::string_view body, std::string_view declaredLabel);

/// A page decoded once, for reading: its text in UTF-16, cut at its first NUL, and the
/// encoding it was read in ("" when it stayed GBK, as PageCharset says).
struct DecodedPage
{
    std::string encoding;
    std::u16string text;
};

/// The body read as PageCharset and PageText read it, but straight into UTF-16: the same
/// characters PageText gives, except those GBK lacks, which stay what they are instead of
/// becoming "?". A UTF-8 body is checked and decoded in the same pass.
DecodedPage DecodePage(std::string body, std::string_view declaredLabel);

/// The page text of a body in `encoding` (a name PageCharset gives): decoded into program
/// text, or the body itself up to its first zero byte when it stays as it is (GBK already,
/// no encoding, or one no converter reads). The body is taken over and let go as soon as
/// it is decoded, so a big page is held as few times as possible.
Text PageText(std::string body, std::string_view encoding);

} // namespace qw
