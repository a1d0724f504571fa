#pragma once

// Owners of the libcurl handles of the request layers and the one-time global set-up of
// libcurl. Internal to the http library: only its .cpp files include this header (it pulls
// in <curl/curl.h>).

#include <curl/curl.h>

#include "base/unique_handle.h"
#include "http/curl_easy.h"

namespace vantrel {

using CurlMulti = unique_handle<CURLM, curl_multi_cleanup>;
using CurlShare = unique_handle<CURLSH, curl_share_cleanup>;
using CurlSlist = unique_handle<curl_slist, curl_slist_free_all>;
using CurlUrl = unique_handle<CURLU, curl_url_cleanup>;
using CurlText = unique_handle<char, curl_free>;

// Runs curl_global_init once for the process (thread-safe) and tells whether libcurl is
// usable here: initialised, and able to speak HTTP and HTTPS.
bool curlAvailable();

// Appends a line to a libcurl header list; false, and the list unchanged, when libcurl
// cannot extend it.
bool appendLine(CurlSlist& list, const char* line);

}  // namespace vantrel
