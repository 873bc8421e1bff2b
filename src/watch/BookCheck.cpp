#include "watch/BookCheck.h"

#include "http/NativeHttpRequest.h"
#include "script/RegexObject.h"

namespace qw {

const TextView kBookPagePattern = "target=\"_blank\">(.*?)</a><i>&#183;</i><em class=\"time\">(.*?)</em>";

namespace {

constexpr TextView kUserAgentLine = "User-Agent: Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 "
                                    "(KHTML, like Gecko) Chrome/93.0.4557.4 Safari/537.36";

} // namespace

void CheckBook(BookTable& list, int row, TextView address)
{
    RegexObject regex;
    const Text page = NativeHttpRequest(address, {.extraHeaders = Text(kUserAgentLine)});
    regex.Execute(kBookPagePattern, page, false, true, true, true);
    if (regex.SubMatchCount() != 2)
        return;
    list.SetCellText(row, BookTable::ChapterColumn, regex.SubMatchText(1, 1));
    list.SetCellText(row, BookTable::TimeColumn, regex.SubMatchText(1, 2));
}

} // namespace qw
