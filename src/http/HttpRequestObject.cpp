/*
 * Makes the curl handle at construction, and only once CurlReady() agrees.
 */
#include "http/HttpRequestObject.h"

namespace qw {

HttpRequestObject::HttpRequestObject() : m_easy(CurlReady() ? curl_easy_init() : nullptr) {}

} // namespace qw
