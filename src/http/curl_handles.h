#pragma once

// Owners of the libcurl handles of the two request layers, the one-time global set-up of
// libcurl and the caches that calls may share. Internal to the http library: only its .cpp
// files include this header (it pulls in <curl/curl.h>).

#include <curl/curl.h>

#include "base/unique_handle.h"

namespace vantrel {

using CurlEasy = unique_handle<CURL, curl_easy_cleanup>;
using CurlMulti = unique_handle<CURLM, curl_multi_cleanup>;
using CurlSlist = unique_handle<curl_slist, curl_slist_free_all>;

// Runs curl_global_init once for the process (thread-safe) and tells whether libcurl is
// usable here: initialised, and able to speak HTTP and HTTPS.
bool curlAvailable();

// A new easy handle, or null when libcurl is unusable or cannot make one.
CurlEasy makeEasyHandle();

// A new multi handle, or null.
CurlMulti makeMultiHandle();

// The process-wide share handle through which calls reuse TLS sessions and name lookups
// (never connections: every call still opens its own). Null when sharing is switched off.
// Made on first use and never released, so that calls still running on detached threads at
// exit never see it go away.
CURLSH* sharedCaches();

// Switches the shared caches on (the default) or off, for measurements and tests.
void setSharedCachesEnabled(bool enabled);

// Test hook: makes makeEasyHandle fail as if curl_easy_init had failed. Tests only.
void setCurlEasyInitFailsForTesting(bool fails);

}  // namespace vantrel
