/*
 * Sets up libcurl on the first call; failure is never retried.
 */
#include "http/CurlHandles.h"

namespace qw {

bool CurlReady()
{
    static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return ready;
}

} // namespace qw
