/*
 * Takes an http or https address apart for a request and writes it back in the form that is sent.
 * CrackHttpAddress checks the text and fills the fields; ObjectName and RequestUrl build on those
 * fields, so they lean on its checks. WithoutUserInfo works on the written text instead and does
 * not need the address to be well formed.
 */
#include "text/HttpAddress.h"

#include "text/CodePage.h"
#include "text/TextSearch.h"

#include <algorithm>

namespace qw {
namespace {

bool StartsWithNoCase(TextView text, TextView prefix)
{
    return text.size() >= prefix.size() && FoldedAscii(text.substr(0, prefix.size())) == FoldedAscii(prefix);
}

// Non-ASCII bytes of the UTF-8 path go out percent-encoded, as browsers send them.
std::string PercentEncodeNonAscii(const std::string& utf8)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : utf8) {
        const auto u = static_cast<unsigned char>(c);
        // ASCII passes unchanged, "%" included, so an escape already written in the address is not
        // encoded twice. Byte E4 becomes "%E4": the high half 14 picks "E", the low half picks
        // "4".
        if (u < 0x80) {
            out += c;
        } else {
            out += '%';
            out += kHex[u >> 4];
            out += kHex[u & 15];
        }
    }
    return out;
}

bool IsHostByte(char c)
{
    // Control bytes, blanks and the delimiters of an address never stand in a host.
    const auto u = static_cast<unsigned char>(c);
    // Bytes of 0x80 or more pass, which lets a GBK host through for RequestUrl to convert.
    return u > 0x20 && u != 0x7F && c != '/' && c != '?' && c != '#' && c != '@' && c != '\\';
}

} // namespace

Text HttpAddress::ObjectName() const
{
    return path.empty() ? Text("/") : path + query;
}

std::string HttpAddress::RequestUrl() const
{
    // CrackHttpAddress admits a colon only in a bracketed host, so one here means that the
    // brackets it took off must go back.
    const bool ipv6 = host.find(':') != Text::npos;
    const std::string hostPart = ipv6 ? "[" + host + "]" : AnsiToUtf8(host);
    return std::string(secure ? "https://" : "http://") + hostPart + ":" + std::to_string(port) +
           PercentEncodeNonAscii(AnsiToUtf8(ObjectName()));
}

// After the scheme, "u@h:8443/a?b#c" gives host "h", port 8443, path "/a" and query "?b".
std::optional<HttpAddress> CrackHttpAddress(TextView url)
{
    HttpAddress address;
    if (StartsWithNoCase(url, "https://")) {
        address.secure = true;
        url.remove_prefix(8);
    } else if (StartsWithNoCase(url, "http://")) {
        url.remove_prefix(7);
    } else {
        return std::nullopt;
    }
    // These three delimiters lie below 0x40 and are not digits, so none can be the second half of
    // a GBK character.
    const std::size_t authorityEnd = std::min(url.find_first_of("/?#"), url.size());
    TextView authority = url.substr(0, authorityEnd);
    TextView rest = url.substr(authorityEnd);
    if (const std::size_t at = authority.rfind('@'); at != TextView::npos)
        authority.remove_prefix(at + 1); // user information is not used

    TextView portText;
    if (authority.starts_with('[')) {
        const std::size_t close = authority.find(']');
        if (close == TextView::npos)
            return std::nullopt;
        address.host = Text(authority.substr(1, close - 1));
        const TextView after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':')
                return std::nullopt;
            portText = after.substr(1);
        }
        if (address.host.empty() || address.host.find_first_not_of("0123456789abcdefABCDEF:.") != Text::npos)
            return std::nullopt;
    } else {
        // Without a colon the whole authority is the host. With several, the last splits off the
        // port, and a colon left in the host is refused below.
        const std::size_t colon = authority.rfind(':');
        address.host = Text(authority.substr(0, colon));
        if (colon != TextView::npos)
            portText = authority.substr(colon + 1);
        if (address.host.empty() || !std::all_of(address.host.begin(), address.host.end(), IsHostByte) ||
            address.host.find(':') != Text::npos)
            return std::nullopt;
    }
    address.port = address.secure ? 443 : 80;
    if (!portText.empty()) {
        // Five digits keep std::stoi within int; "99999" gets past this and fails the range check.
        if (portText.size() > 5 || !std::all_of(portText.begin(), portText.end(), ::isdigit))
            return std::nullopt;
        address.port = std::stoi(std::string(portText));
        if (address.port < 1 || address.port > 65535)
            return std::nullopt;
    }

    // The fragment goes first, so a "?" inside it is not taken for a query: "/a#b?c" leaves just
    // "/a".
    const std::size_t fragment = rest.find('#');
    rest = rest.substr(0, fragment);
    const std::size_t question = rest.find('?');
    address.path = Text(rest.substr(0, question));
    if (question != TextView::npos)
        address.query = Text(rest.substr(question));
    // Blanks and control bytes cannot go into a request line as they are.
    for (const char c : address.path + address.query) {
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F)
            return std::nullopt;
    }
    return address;
}

Text WithoutUserInfo(TextView address)
{
    const std::size_t scheme = address.find("://");
    if (scheme == TextView::npos)
        return Text(address);
    const std::size_t start = scheme + 3;
    // The authority ends where the path, the query or the fragment begins; a backslash
    // counts as a slash, as browsers read http addresses.
    const TextView authority = address.substr(start, address.find_first_of("/\\?#", start) - start);
    const std::size_t at = authority.rfind('@');
    if (at == TextView::npos)
        return Text(address);
    return Text(address.substr(0, start)) + Text(address.substr(start + at + 1));
}

} // namespace qw
