#include "watch/BookCheck.h"

#include "http/NativeHttpRequest.h"
#include "regex/RegexObject.h"

#include <cctype>

namespace qw {

const TextView kBookPagePattern = "target=\"_blank\">(.*?)</a><i>&#183;</i><em class=\"time\">(.*?)</em>";

namespace {

constexpr TextView kUserAgentLine = "User-Agent: Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 "
                                    "(KHTML, like Gecko) Chrome/93.0.4557.4 Safari/537.36";

// "200 OK" and the like. Failures come as "711 ..." texts, and an error page ("500 ...")
// may show other books' chapters in the site's own markup.
bool IsSuccessStatus(TextView status)
{
    return status.size() >= 3 && status[0] == '2' && std::isdigit(static_cast<unsigned char>(status[1])) &&
           std::isdigit(static_cast<unsigned char>(status[2])) && (status.size() == 3 || status[3] == ' ');
}

} // namespace

void CheckBook(BookTable& list, int row, TextView address)
{
    RegexObject regex;
    Text status;
    const Text page = NativeHttpRequest(
        address, {.extraHeaders = Text(kUserAgentLine), .statusOrError = &status, .maxBodyBytes = kMaxBookPageBytes});
    if (!IsSuccessStatus(status))
        return;
    regex.Execute(kBookPagePattern, page, false, true, true, true);
    if (regex.SubMatchCount() != 2)
        return;
    list.SetCellText(row, BookTable::ChapterColumn, regex.SubMatchText(1, 1));
    list.SetCellText(row, BookTable::TimeColumn, regex.SubMatchText(1, 2));
}

} // namespace qw
