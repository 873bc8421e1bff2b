#pragma once
// What both request routines share beneath their own rules: the shape of a default-header
// table, the case-insensitive header tests, and building libcurl's header list. Each
// routine keeps its own table, its own join of the block and its own errors.

#include "http/CurlHandles.h"
#include "http/HttpResult.h"
#include "text/Text.h"

#include <string>

namespace qw {

/// A line a routine adds to the caller's block when the block lacks its test text.
struct DefaultHeader
{
    TextView test;
    TextView line;
    bool postOnly; ///< only for POST
};

/// Whether `sought` occurs in `text`, ASCII letter case ignored, never inside a character.
bool ContainsNoCase(TextView text, TextView sought);

/// Whether two header names are the same name, ASCII letter case ignored.
bool SameHeaderName(TextView a, TextView b);

/// Whether `header` goes into `block` for `method`: not a POST-only line on another verb,
/// and its test text nowhere in the block.
bool NeedsDefaultHeader(TextView block, const DefaultHeader& header, HttpMethod method);

/// libcurl's header list, built in linear time (curl_slist_append walks the whole list on
/// every call) and owned until it is taken.
class CurlHeaderListBuilder
{
public:
    bool Append(const std::string& entry);
    /// libcurl's own Expect line always, and its Accept and form Content-Type lines unless
    /// the block has them, go out as nothing: only the block's lines are sent besides Host.
    bool SuppressCurlDefaults(bool hasAccept, bool hasContentType);
    CurlHeaderList Take()
    {
        m_tail = nullptr;
        return std::move(m_list);
    }

private:
    CurlHeaderList m_list;
    curl_slist* m_tail = nullptr;
};

} // namespace qw
