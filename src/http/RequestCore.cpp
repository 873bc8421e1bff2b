/*
 * Tests header text without regard to letter case and builds libcurl's header list node by node.
 */
#include "http/RequestCore.h"

#include "text/TextSearch.h"

namespace qw {

bool ContainsNoCase(TextView text, TextView sought)
{
    return FindText(text, sought, 1, true) != -1;
}

bool SameHeaderName(TextView a, TextView b)
{
    return a.size() == b.size() && FoldedAscii(a) == FoldedAscii(b);
}

bool NeedsDefaultHeader(TextView block, const DefaultHeader& header, HttpMethod method)
{
    return !(header.postOnly && method != HttpMethod::Post) && !ContainsNoCase(block, header.test);
}

bool CurlHeaderListBuilder::Append(const std::string& entry)
{
    // Appending to null makes a detached node, so a failed allocation leaves the built list
    // untouched.
    curl_slist* node = curl_slist_append(nullptr, entry.c_str());
    if (!node)
        return false;
    if (m_tail)
        m_tail->next = node;
    else
        m_list.reset(node);
    m_tail = node;
    return true;
}

bool CurlHeaderListBuilder::SuppressCurlDefaults(bool hasAccept, bool hasContentType)
{
    // A name with nothing after its colon makes libcurl drop its own header.
    return Append("Expect:") && (hasAccept || Append("Accept:")) && (hasContentType || Append("Content-Type:"));
}

} // namespace qw
