#pragma once
// What one request hands back, as one value: how it ended, the response as far as it came,
// and the page made from it. Both request routines return it; each says which parts it
// fills. A part the request never got to stays absent, so a caller can tell "no response"
// from "an empty one". Also the verbs a request may use, how a caller's header block is
// made into the one sent, and the numbered failures of the native routine with their texts.

#include "http/TransferFault.h"
#include "text/Text.h"

#include <optional>
#include <string>

namespace qw {

/// The verbs by the numbers callers give them.
enum class HttpMethod { Get = 0, Post = 1, Head = 2, Put = 3, Options = 4, Delete = 5, Trace = 6, Connect = 7 };

/// The verb of a method number; numbers outside 0..7 are GET.
HttpMethod MethodOfNumber(int number);
/// The verb's name on the request line.
const char* MethodVerb(HttpMethod method);

/// How a routine makes the caller's header block into the one it sends.
struct HeaderBlockRules
{
    bool addDefaults = true; ///< the routine's default lines the block lacks are added
    bool normalize = true;   ///< header names take their usual letter case
    /// The routine's Accept-Encoding line names the codings the routine decodes
    /// (AcceptEncodingLine) instead of its own old text.
    bool decodedCodings = false;
};

/// Why a request of the native routine returned no page, by the step it stopped at. The
/// numbers are part of the texts the reader sees.
enum class RequestFailure {
    Platform = 700,
    Address = 701,
    Session = 702,
    Connection = 703,
    Request = 704,
    Timeouts = 705,
    Credentials = 707,
    CookieOption = 708,
    Redirects = 709,
    Headers = 710,
    Send = 711,
    NoResponse = 712,
    Read = 713
};

/// "711 发送请求失败!" and the like, in GBK.
Text RequestFailureText(RequestFailure failure);

struct HttpResult
{
    /// Why no page came; absent when the request ended well. (The native routine only.)
    std::optional<RequestFailure> failure;
    /// The step a failed transfer failed in; None when the transfer ended well.
    TransferFault fault = TransferFault::None;
    /// Why the transfer failed, in words for the reader (UTF-8); "" when it ended well.
    std::string reason;
    /// The final response's status code; 0 when no response came.
    int statusCode = 0;
    /// The final response's header block, each line ending in CR LF: the native routine puts
    /// the status line first, the scriptable one leaves it out. Absent when none came.
    std::optional<Text> headers;
    /// The address the final response came from, after the redirects followed; "" when none came.
    Text finalAddress;
    /// The value of the response's "Location: " line, when it has one.
    std::optional<Text> redirectLocation;
    /// The cookies the response set, once its headers were read; after a merge, the merged
    /// list, as the merge leaves both lists.
    std::optional<Text> newCookies;
    /// The caller's cookie list merged with those the response set, when they were merged.
    std::optional<Text> mergedCookies;
    /// The raw body as it came, when the caller asked to keep it (the scriptable routine
    /// always keeps it); on a body cut short, the bytes that came.
    std::optional<ByteBuffer> body;
    /// The page in GBK, or in UTF-16 when that was asked for; empty when none was made.
    Text page;
    std::u16string pageUtf16;
    /// The encoding the page was read in (its WHATWG name), once the page was made.
    std::string charset;

    /// The status text of the final response ("200 OK"), from its header block.
    Text StatusText() const;
    /// The failure's numbered text, else the status text; absent when the request neither
    /// failed nor got a response.
    std::optional<Text> StatusOrError() const;
};

} // namespace qw
