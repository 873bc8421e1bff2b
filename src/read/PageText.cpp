#include "read/PageText.h"

#include "read/NovelTags.h"
#include "text/ShownText.h"

namespace qw {
namespace {

bool IsAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Where the tag that opens at `at` ends (just past its ">"); the text's end when it never does.
std::size_t TagEnd(TextView gbk, std::size_t at)
{
    if (gbk.substr(at, 4) == "<!--") {
        const std::size_t close = gbk.find("-->", at + 4);
        return close == TextView::npos ? gbk.size() : close + 3;
    }
    char quote = 0;
    for (std::size_t i = at + 1; i < gbk.size(); ++i) {
        const char c = gbk[i];
        if (quote) {
            quote = c == quote ? 0 : quote;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i + 1;
        }
    }
    return gbk.size();
}

} // namespace

Text WithoutMarkup(TextView gbk)
{
    Text text;
    text.reserve(gbk.size());
    // Neither "<" nor ">" is ever the second byte of a GBK character, so bytes will do.
    for (std::size_t at = 0; at < gbk.size();) {
        const std::size_t open = gbk.find('<', at);
        if (open == TextView::npos) {
            text.append(gbk.substr(at));
            break;
        }
        text.append(gbk.substr(at, open - at));
        const char next = open + 1 < gbk.size() ? gbk[open + 1] : 0;
        if (IsAsciiLetter(next) || next == '/' || next == '!' || next == '?') {
            at = TagEnd(gbk, open);
        } else {
            text += '<';
            at = open + 1;
        }
    }
    return text;
}

Text CapturedText(TextView gbk)
{
    return ShownText(DecodeEntities(WithoutMarkup(gbk)));
}

} // namespace qw
