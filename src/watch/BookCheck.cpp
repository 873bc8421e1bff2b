#include "watch/BookCheck.h"

#include "http/FetchLog.h"
#include "http/NativeHttpRequest.h"
#include "regex/RegexObject.h"
#include "text/CodePage.h"

#include <QString>

#include <cctype>
#include <chrono>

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

// The address as it may be logged: without a user name or password in it.
QString LoggedAddress(TextView address)
{
    std::string utf8 = AnsiToUtf8(address);
    const std::size_t authority = utf8.find("://");
    const std::size_t at = utf8.find('@', authority == std::string::npos ? 0 : authority + 3);
    if (authority != std::string::npos && at != std::string::npos && at < utf8.find('/', authority + 3))
        utf8.erase(authority + 3, at - authority - 2);
    return QString::fromStdString(utf8);
}

void CheckBook(BookTable& list, int row, TextView address)
{
    RegexObject regex;
    Text status;
    const auto started = std::chrono::steady_clock::now();
    const Text page = NativeHttpRequest(
        address, {.extraHeaders = Text(kUserAgentLine), .statusOrError = &status, .maxBodyBytes = kMaxBookPageBytes});
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
    if (!IsSuccessStatus(status)) {
        qCWarning(lcFetch).noquote() << "book page" << LoggedAddress(address) << "failed after" << ms
                                     << "ms:" << QString::fromStdString(AnsiToUtf8(status));
        return;
    }
    regex.Execute(kBookPagePattern, page, false, true, true, true);
    if (regex.SubMatchCount() != 2) {
        qCWarning(lcFetch).noquote() << "book page" << LoggedAddress(address) << "has no chapter the pattern finds ("
                                     << page.size() << "bytes," << ms << "ms)";
        return;
    }
    qCDebug(lcFetch).noquote() << "book page" << LoggedAddress(address) << "read in" << ms << "ms";
    list.SetCellText(row, BookTable::ChapterColumn, regex.SubMatchText(1, 1));
    list.SetCellText(row, BookTable::TimeColumn, regex.SubMatchText(1, 2));
}

} // namespace qw
