#pragma once
// A request object a caller can keep across ScriptableHttpRequest calls: it owns one curl
// handle, so a kept object reuses its connections.

#include "http/CurlHandles.h"

namespace qw {

class HttpRequestObject
{
public:
    HttpRequestObject();
    /// Null when libcurl could not make a handle.
    CURL* Handle() const { return m_easy.get(); }

private:
    CurlEasy m_easy;
};

} // namespace qw
