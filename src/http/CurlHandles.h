#pragma once
// Owners of the libcurl handles the request routines use.

#include <curl/curl.h>

#include <memory>

namespace qw {

// CURL and CURLM are both void, so each handle kind has a deleter of its own.
struct CurlEasyDeleter
{
    void operator()(CURL* p) const { curl_easy_cleanup(p); }
};
struct CurlMultiDeleter
{
    void operator()(CURLM* p) const { curl_multi_cleanup(p); }
};
struct CurlListDeleter
{
    void operator()(curl_slist* p) const { curl_slist_free_all(p); }
};

using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;
using CurlHeaderList = std::unique_ptr<curl_slist, CurlListDeleter>;
using CurlMulti = std::unique_ptr<CURLM, CurlMultiDeleter>;

/// libcurl's process-wide setup, done once; false when it failed.
bool CurlReady();

} // namespace qw
